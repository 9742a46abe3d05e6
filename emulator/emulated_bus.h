// An emulated HID bus: transmitters and unrelated HID devices behind the transport's
// platform operations, plugged and unplugged at run time, held by "another program",
// or present without access rights.
#ifndef TAVRIN_EMULATOR_EMULATED_BUS_H
#define TAVRIN_EMULATOR_EMULATED_BUS_H

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../hid/hid_platform.h"
#include "doorbell.h"
#include "emulated_transmitter.h"

namespace tavrin_emu {

class EmulatedBus : public HIDPlatformOps {
public:
    explicit EmulatedBus(Clock& clock);
    ~EmulatedBus() override;

    // Plugging returns the device's number on the bus; its path is "emu:hidraw<N>",
    // numbered like the kernel does: the lowest free number.
    int plug_transmitter(const TransmitterConfig& config = TransmitterConfig());
    // An unrelated HID device: it refuses feature reports and echoes every output
    // report it is sent back as an input report on the interrupt pipe.
    int plug_other(uint16_t vid, uint16_t pid, std::vector<uint8_t> report_descriptor);
    // Handles still open on an unplugged device fail with ENODEV until closed; its
    // number is free again. Its model lives on with the bus, so a pointer taken from
    // transmitter() before can still be read.
    void unplug(int number);
    void unplug_all();
    // Pull a transmitter out and plug the same one in again (TransmitterModel::replug):
    // open handles go dead, holds and denials end, the state stays. Returns its new
    // number, or -1 when there is no transmitter at `number`.
    int replug(int number);

    TransmitterModel* transmitter(int number);  // nullptr when none at that number
    std::string path(int number) const;

    // Opens fail as if busy. `seen` is the other program as holder() tells it to this
    // process; by default it cannot be seen, as another user's program.
    void hold_by_other(int number, bool held, const HIDHolder& seen = HIDHolder());
    void deny_access(int number, bool denied);     // opens fail with a permission error
    bool is_open(int number) const;                // by this process
    // Opens tried on the device since it was plugged in, by this process, whether they
    // succeeded or not: shows that a search left a device alone.
    int open_attempts(int number) const;
    // identify() cannot tell who the device is, as for a node without a udev record.
    void hide_identity(int number, bool hidden);

    // Whether the bus gives notice of plugging and pulling out, as udev's monitor does
    // (the default), or none, as a system without udev: then every search must be made.
    void give_change_notice(bool on) { notice_ = on; }
    // The searches made (list_interfaces), to show that one was left out.
    int searches() const { return searches_; }

    // Called after every feature-report exchange that reached a present device,
    // successful or not, with a copy of its log record; lets a test unplug a device in
    // the middle of a sequence.
    std::function<void(int number, const ReportRecord&)> after_exchange;

    // HIDPlatformOps
    std::vector<std::string> list_interfaces() override;
    bool identify(const std::string& path, uint16_t* vid, uint16_t* pid) override;
    HIDHandle open_exclusive(const std::string& path) override;
    void close(HIDHandle handle) override;
    bool get_attributes(HIDHandle handle, uint16_t* vid, uint16_t* pid) override;
    bool get_caps(HIDHandle handle, HIDCaps* caps) override;
    bool get_num_input_buffers(HIDHandle handle, unsigned long* count) override;
    bool set_feature(HIDHandle handle, const unsigned char* buf, size_t len) override;
    bool get_feature(HIDHandle handle, unsigned char* buf, size_t len) override;
    HIDTransfer write_interrupt(HIDHandle handle, const unsigned char* buf, size_t len,
                                uint32_t timeout_ms) override;
    HIDTransfer read_interrupt(HIDHandle handle, unsigned char* buf, size_t len,
                               uint32_t timeout_ms, size_t* bytes_read) override;
    bool set_output_report(HIDHandle handle, const unsigned char* buf, size_t len) override;
    bool get_input_report(HIDHandle handle, unsigned char* buf, size_t len) override;
    bool flush_queue(HIDHandle handle) override;
    bool get_serial(HIDHandle handle, uint16_t* buf, size_t units) override;
    bool get_physical_descriptor(HIDHandle handle, unsigned char* buf, size_t len) override;
    unsigned long last_error() override { return last_error_; }
    std::string error_text(unsigned long code) override;
    uint16_t default_max_report_request() override { return 0; }
    bool watch_interfaces() override { return watching_ = notice_; }
    bool interfaces_changed() override { return !watching_ || doorbell_.take(); }
    int interfaces_changed_fd() override { return watching_ ? doorbell_.fd() : -1; }
    HIDHolder holder(const std::string& path) override;

private:
    struct Device;
    int plug(std::unique_ptr<Device> device);
    Device* present_device(int number) const;
    Device* device_at(const std::string& device_path) const;  // present, by path
    // nullptr, with last_error_ EBADF for a handle not open and ENODEV for a device
    // that has gone.
    Device* device_of(HIDHandle handle);
    bool finish_exchange(Device& device, bool ok, const ReportRecord& record);
    void echo_output(Device& device, const unsigned char* buf, size_t len);
    bool fail(unsigned long error);

    Clock& clock_;
    std::map<int, std::unique_ptr<Device>> devices_;   // present, by number
    std::vector<std::unique_ptr<Device>> unplugged_;  // kept for stale handles and pointers
    std::map<HIDHandle, Device*> handles_;             // open handles of this process
    HIDHandle next_handle_ = 100;
    unsigned long last_error_ = 0;
    bool notice_ = true;
    bool watching_ = false;
    Doorbell doorbell_;
    int searches_ = 0;
};

}  // namespace tavrin_emu

#endif
