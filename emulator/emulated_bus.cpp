// The emulated bus: the platform operations of the HID transport, answered by
// transmitter models and unrelated devices instead of the kernel. Failures set
// last_error() to the errno value hidraw would give, so error lines read alike.
#include "emulated_bus.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "report_descriptor.h"

namespace tavrin_emu {

namespace {
constexpr unsigned long kInputBuffers = 64;  // hidraw's queue per reader
}

struct EmulatedBus::Device {
    int number = -1;
    bool present = true;
    std::unique_ptr<TransmitterModel> model;  // null for an unrelated device
    uint16_t vid = 0, pid = 0;
    std::vector<uint8_t> descriptor;  // unrelated device only
    bool held_by_other = false;
    HIDHolder other_holder;  // as holder() sees the other program
    bool access_denied = false;
    bool identity_hidden = false;
    bool open = false;  // by this process
    int open_attempts = 0;
    std::deque<std::vector<uint8_t>> input_queue;  // unrelated device: echoed reports
    std::vector<uint8_t> last_output;
};

EmulatedBus::EmulatedBus(Clock& clock) : clock_(clock) {}

EmulatedBus::~EmulatedBus() = default;

// Like the kernel's hidraw minors: the lowest number not in use.
int EmulatedBus::plug(std::unique_ptr<Device> device) {
    int number = 0;
    while (devices_.count(number)) ++number;
    device->number = number;
    devices_[number] = std::move(device);
    doorbell_.ring();
    return number;
}

int EmulatedBus::plug_transmitter(const TransmitterConfig& config) {
    auto device = std::make_unique<Device>();
    device->model = std::make_unique<TransmitterModel>(config, clock_);
    device->vid = 0x9861;
    device->pid = 0x0001;
    return plug(std::move(device));
}

int EmulatedBus::plug_other(uint16_t vid, uint16_t pid, std::vector<uint8_t> report_descriptor) {
    auto device = std::make_unique<Device>();
    device->vid = vid;
    device->pid = pid;
    device->descriptor = std::move(report_descriptor);
    return plug(std::move(device));
}

void EmulatedBus::unplug(int number) {
    auto it = devices_.find(number);
    if (it == devices_.end()) return;
    it->second->present = false;
    unplugged_.push_back(std::move(it->second));
    devices_.erase(it);
    doorbell_.ring();
}

void EmulatedBus::unplug_all() {
    while (!devices_.empty()) unplug(devices_.begin()->first);
}

int EmulatedBus::replug(int number) {
    Device* old = present_device(number);
    if (old == nullptr || !old->model) return -1;
    auto device = std::make_unique<Device>();
    device->model = std::move(old->model);
    device->vid = old->vid;
    device->pid = old->pid;
    unplug(number);
    device->model->replug();
    return plug(std::move(device));
}

EmulatedBus::Device* EmulatedBus::present_device(int number) const {
    auto it = devices_.find(number);
    return it == devices_.end() ? nullptr : it->second.get();
}

TransmitterModel* EmulatedBus::transmitter(int number) {
    Device* d = present_device(number);
    return d ? d->model.get() : nullptr;
}

std::string EmulatedBus::path(int number) const { return "emu:hidraw" + std::to_string(number); }

void EmulatedBus::hold_by_other(int number, bool held, const HIDHolder& seen) {
    if (Device* d = present_device(number)) {
        d->held_by_other = held;
        d->other_holder = held ? seen : HIDHolder();
    }
}

void EmulatedBus::deny_access(int number, bool denied) {
    if (Device* d = present_device(number)) d->access_denied = denied;
}

bool EmulatedBus::is_open(int number) const {
    Device* d = present_device(number);
    return d && d->open;
}

int EmulatedBus::open_attempts(int number) const {
    Device* d = present_device(number);
    return d ? d->open_attempts : 0;
}

void EmulatedBus::hide_identity(int number, bool hidden) {
    if (Device* d = present_device(number)) d->identity_hidden = hidden;
}

bool EmulatedBus::fail(unsigned long error) {
    last_error_ = error;
    return false;
}

EmulatedBus::Device* EmulatedBus::device_at(const std::string& device_path) const {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const auto& entry) { return path(entry.first) == device_path; });
    return it == devices_.end() ? nullptr : it->second.get();
}

EmulatedBus::Device* EmulatedBus::device_of(HIDHandle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        fail(EBADF);
        return nullptr;
    }
    if (!it->second->present) {
        fail(ENODEV);
        return nullptr;
    }
    return it->second;
}

std::vector<std::string> EmulatedBus::list_interfaces() {
    ++searches_;
    std::vector<std::string> paths;
    for (const auto& entry : devices_) paths.push_back(path(entry.first));
    return paths;
}

// Like udev's record: known without opening, also when held or denied.
bool EmulatedBus::identify(const std::string& device_path, uint16_t* vid, uint16_t* pid) {
    const Device* d = device_at(device_path);
    if (d == nullptr || d->identity_hidden) return false;
    *vid = d->vid;
    *pid = d->pid;
    return true;
}

// Only "another program" is ever named: this process never counts as a holder.
HIDHolder EmulatedBus::holder(const std::string& device_path) {
    const Device* d = device_at(device_path);
    return d && d->held_by_other ? d->other_holder : HIDHolder();
}

// Exclusive like open() plus flock(): a second open in this process fails too.
HIDHandle EmulatedBus::open_exclusive(const std::string& device_path) {
    Device* found = device_at(device_path);
    if (found == nullptr) {
        fail(ENOENT);
        return HID_INVALID_HANDLE;
    }
    Device& d = *found;
    ++d.open_attempts;
    if (d.access_denied) {
        fail(EACCES);
        return HID_INVALID_HANDLE;
    }
    if (d.held_by_other || d.open) {
        fail(EBUSY);
        return HID_INVALID_HANDLE;
    }
    HIDHandle handle = next_handle_++;
    handles_[handle] = &d;
    d.open = true;
    return handle;
}

void EmulatedBus::close(HIDHandle handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) {
        fail(EBADF);
        return;
    }
    it->second->open = false;
    handles_.erase(it);
}

bool EmulatedBus::get_attributes(HIDHandle handle, uint16_t* vid, uint16_t* pid) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    *vid = d->vid;
    *pid = d->pid;
    return true;
}

// Through the same parser as a real device's descriptor.
bool EmulatedBus::get_caps(HIDHandle handle, HIDCaps* caps) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    std::vector<uint8_t> descriptor =
        d->model ? TransmitterModel::report_descriptor(d->model->config()) : d->descriptor;
    std::string error;
    if (!hid_parse_report_descriptor(descriptor.data(), descriptor.size(), caps, &error))
        return fail(EINVAL);
    return true;
}

bool EmulatedBus::get_num_input_buffers(HIDHandle handle, unsigned long* count) {
    if (device_of(handle) == nullptr) return false;
    *count = kInputBuffers;
    return true;
}

// A refused report fails like a stalled control transfer, with EPIPE. The error is
// set after the callback, which may itself use the bus.
bool EmulatedBus::finish_exchange(Device& device, bool ok, const ReportRecord& record) {
    if (after_exchange) after_exchange(device.number, record);
    return ok || fail(EPIPE);
}

bool EmulatedBus::set_feature(HIDHandle handle, const unsigned char* buf, size_t len) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    if (!d->model)
        return finish_exchange(*d, false, {ReportRecord::Set, false, {buf, buf + len}});
    bool ok = d->model->set_feature(buf, len);
    return finish_exchange(*d, ok, d->model->log().back());
}

bool EmulatedBus::get_feature(HIDHandle handle, unsigned char* buf, size_t len) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    if (!d->model)
        return finish_exchange(*d, false, {ReportRecord::Get, false, {buf, buf + len}});
    bool ok = d->model->get_feature(buf, len);
    return finish_exchange(*d, ok, d->model->log().back());
}

// The unrelated device's loop-back; like hidraw, a full queue drops its oldest report.
void EmulatedBus::echo_output(Device& device, const unsigned char* buf, size_t len) {
    device.last_output.assign(buf, buf + len);
    device.input_queue.push_back(device.last_output);
    if (device.input_queue.size() > kInputBuffers) device.input_queue.pop_front();
}

// A transmitter has no output reports: the device stalls the transfer.
HIDTransfer EmulatedBus::write_interrupt(HIDHandle handle, const unsigned char* buf, size_t len,
                                         uint32_t) {
    Device* d = device_of(handle);
    if (d == nullptr) return HIDTransfer::Failed;
    if (d->model) {
        fail(EPIPE);
        return HIDTransfer::Failed;
    }
    echo_output(*d, buf, len);
    return HIDTransfer::Done;
}

// Nothing to read times out at once: waiting would only stall a test, and the emulated
// time is the test's clock, not the wall clock. A transmitter never has input.
HIDTransfer EmulatedBus::read_interrupt(HIDHandle handle, unsigned char* buf, size_t len,
                                        uint32_t, size_t* bytes_read) {
    Device* d = device_of(handle);
    if (d == nullptr) return HIDTransfer::Failed;
    if (d->input_queue.empty()) return HIDTransfer::Timeout;
    const std::vector<uint8_t>& report = d->input_queue.front();
    size_t n = std::min(len, report.size());
    std::copy_n(report.begin(), n, buf);
    d->input_queue.pop_front();
    if (bytes_read) *bytes_read = n;
    return HIDTransfer::Done;
}

bool EmulatedBus::set_output_report(HIDHandle handle, const unsigned char* buf, size_t len) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    if (d->model) return fail(EPIPE);
    echo_output(*d, buf, len);
    return true;
}

bool EmulatedBus::get_input_report(HIDHandle handle, unsigned char* buf, size_t len) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    if (d->model || d->last_output.empty()) return fail(EPIPE);
    std::copy_n(d->last_output.begin(), std::min(len, d->last_output.size()), buf);
    return true;
}

bool EmulatedBus::flush_queue(HIDHandle handle) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    d->input_queue.clear();
    return true;
}

// Serial numbers are ASCII, so each byte is one UTF-16 code unit. An unrelated device
// has none: an empty string.
bool EmulatedBus::get_serial(HIDHandle handle, uint16_t* buf, size_t units) {
    Device* d = device_of(handle);
    if (d == nullptr) return false;
    if (units == 0) return fail(EINVAL);
    std::string serial = d->model ? d->model->config().serial : std::string();
    size_t n = std::min(serial.size(), units - 1);
    for (size_t i = 0; i < n; ++i) buf[i] = uint8_t(serial[i]);
    buf[n] = 0;
    return true;
}

// As on Linux: no physical descriptors.
bool EmulatedBus::get_physical_descriptor(HIDHandle, unsigned char*, size_t) {
    return fail(ENOTSUP);
}

std::string EmulatedBus::error_text(unsigned long code) { return std::strerror(int(code)); }

}  // namespace tavrin_emu
