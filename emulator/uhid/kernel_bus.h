// Emulated transmitters plugged into the running kernel: the same device model as the
// emulated bus, but reached by any program through hidraw like a USB transmitter. One
// thread answers the kernel's report requests for every device. How a device reaches
// the kernel (uhid, or a USB gadget on a virtual bus) is the front end's.
#ifndef TAVRIN_EMULATOR_KERNEL_BUS_H
#define TAVRIN_EMULATOR_KERNEL_BUS_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "emulated_transmitter.h"
#include "kernel_device.h"

namespace tavrin_emu {

struct BusRequest {
    int number;  // the device on this bus
    bool set;    // host to device
    uint8_t report_id;
};

class KernelBus {
public:
    // Hands a device to the kernel; nullptr with `error` set when that failed.
    using Attach =
        std::function<std::unique_ptr<KernelDevice>(const DeviceIdentity&, std::string* error)>;

    // `hidraw_wait_ms`: how long the kernel may take to make the node of a new device.
    KernelBus(Clock& clock, Attach attach, int hidraw_wait_ms);
    // Unplugs every device.
    ~KernelBus();
    KernelBus(const KernelBus&) = delete;
    KernelBus& operator=(const KernelBus&) = delete;

    // Plugging waits until the kernel has made the hidraw node, and returns the
    // device's number on this bus (the lowest free one), or -1 with `error` set.
    int plug_transmitter(const TransmitterConfig& config, std::string* error);
    // A HID device that is not a transmitter; it refuses every report request.
    int plug_other(uint16_t vid, uint16_t pid, const std::vector<uint8_t>& report_descriptor,
                   std::string* error);
    // Both return once the kernel has removed the device and its node.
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
    std::function<bool(const BusRequest&)> unplug_before_answer;
    // Told after a transmitter has handled one, with what crossed.
    std::function<void(int number, const ReportRecord&)> after_exchange;
    // The models log every report for tests to look at; a long-running program turns
    // that off so the log does not grow without end.
    bool keep_log = true;

private:
    struct Device;
    class TransmitterPort;
    class RefusingPort;

    int plug(const DeviceIdentity& identity, std::string* error,
             const std::function<std::unique_ptr<Device>(int number)>& make);
    int lowest_free_number() const;
    void serve();
    void serve_device(int number);
    void wake();
    void leave_poll(std::unique_lock<std::mutex>& lock);

    Clock& clock_;
    Attach attach_;
    int hidraw_wait_ms_;
    mutable std::mutex mu_;
    std::condition_variable rounds_;
    uint64_t round_ = 0;  // counts the serving thread's polls
    std::map<int, std::unique_ptr<Device>> devices_;
    int wake_fd_;
    bool stopping_ = false;
    std::thread server_;
};

// The Attach of a KernelDevice class with a static create(identity, error).
template <class Device>
KernelBus::Attach attach_with()
{
    return [](const DeviceIdentity& identity, std::string* error) -> std::unique_ptr<KernelDevice> {
        return Device::create(identity, error);
    };
}

// The identity a transmitter has; `phys` must be unique on the machine.
DeviceIdentity transmitter_identity(const TransmitterConfig& config, const std::string& phys);

// A name no other device on this machine has: the program, its process and a sequence.
std::string unique_phys(const char* prefix);

}  // namespace tavrin_emu

#endif
