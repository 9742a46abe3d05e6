// Emulated transmitters served to the kernel through /dev/uhid: the same device model
// as the emulated bus, but reached by any program through hidraw like a USB
// transmitter. One thread answers the kernel's report requests for every device.
#ifndef TAVRIN_EMULATOR_UHID_BUS_H
#define TAVRIN_EMULATOR_UHID_BUS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulated_transmitter.h"
#include "uhid_device.h"

namespace tavrin_emu {

struct UhidRequest {
    int number;         // the device on this bus
    bool set;           // host to device
    uint8_t report_id;
};

class UhidBus {
public:
    explicit UhidBus(Clock& clock);
    // Unplugs every device.
    ~UhidBus();
    UhidBus(const UhidBus&) = delete;
    UhidBus& operator=(const UhidBus&) = delete;

    // Plugging waits until the kernel has made the hidraw node, and returns the
    // device's number on this bus (the lowest free one), or -1 with `error` set.
    int plug_transmitter(const TransmitterConfig& config, std::string* error);
    // A HID device that is not a transmitter; it refuses every report request.
    int plug_other(uint16_t vid, uint16_t pid, const std::vector<uint8_t>& report_descriptor,
                   std::string* error);
    void unplug(int number);
    void unplug_all();

    bool present(int number) const;
    std::string hidraw_path(int number) const;  // "/dev/hidrawN", or "" when not present

    // Runs `fn` with a transmitter's model while no request is being answered. false
    // when no transmitter is plugged at that number.
    bool with_transmitter(int number, const std::function<void(TransmitterModel&)>& fn);

    // Both run on the serving thread, with the bus locked: they may look at the
    // request but must not call back into the bus.
    // Asked before a transmitter answers a feature report request: true pulls the
    // transmitter out while the request waits for its answer, which then fails. (Pulling
    // it out right after an answer is left to the caller, between two requests: the
    // kernel may fail an answered request whose device goes before its caller woke.)
    std::function<bool(const UhidRequest&)> unplug_before_answer;
    // Told after a transmitter has handled one, with what crossed.
    std::function<void(int number, const ReportRecord&)> after_exchange;
    // The models log every report for tests to look at; a long-running program turns
    // that off so the log does not grow without end.
    bool keep_log = true;

private:
    struct Device;
    class TransmitterPort;
    class RefusingPort;

    int plug(const UhidIdentity& identity, std::string* error,
             const std::function<std::unique_ptr<Device>(int number)>& make);
    int lowest_free_number() const;
    void serve();
    void serve_device(int number);
    void wake();

    Clock& clock_;
    mutable std::mutex mu_;
    std::map<int, std::unique_ptr<Device>> devices_;
    int wake_fd_;
    bool stopping_ = false;
    std::thread server_;
};

// The identity a transmitter has on the kernel's HID bus; `phys` must be unique.
UhidIdentity transmitter_identity(const TransmitterConfig& config, const std::string& phys);

}  // namespace tavrin_emu

#endif
