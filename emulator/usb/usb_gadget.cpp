// The USB gadget of one emulated HID device: its configfs entries, its FunctionFS
// descriptors, binding and unbinding, and the control requests of ep0.
#include "usb_gadget.h"

#include "usb_bus.h"

#include <dirent.h>
#include <endian.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

namespace tavrin_emu {

namespace {

const char kConfigfs[] = "/sys/kernel/config";
const char kGadgets[] = "/sys/kernel/config/usb_gadget";
const char kUdcs[] = "/sys/class/udc";
const char kMounts[] = "/run/tavrin-usb";
const char kDummyUdc[] = "dummy_udc.";

// HID class requests and descriptor types.
constexpr uint8_t kHidDescriptor = 0x21;
constexpr uint8_t kReportDescriptor = 0x22;
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kGetIdle = 0x02;
constexpr uint8_t kGetProtocol = 0x03;
constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kSetIdle = 0x0A;
constexpr uint8_t kSetProtocol = 0x0B;

// How long the host side may take to let go of an unplugged device.
constexpr int kGoneWaitMs = 10000;

// Repeats a call that a signal interrupted.
template <class Call>
ssize_t uninterrupted(Call call)
{
    ssize_t n;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string system_error(const std::string& what, int code)
{
    return what + ": " + std::strerror(code);
}

// Writes a configfs attribute; false with errno set when the kernel refuses it.
bool write_attribute(const std::string& path, const std::string& value)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ssize_t n = write(fd, value.data(), value.size());
    int code = errno;
    close(fd);
    errno = code;
    return n == static_cast<ssize_t>(value.size());
}

// configfs refuses an empty write; a string left unwritten is empty.
bool write_string(const std::string& path, const std::string& value)
{
    return value.empty() || write_attribute(path, value);
}

std::string hex4(uint16_t v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v);
    return text;
}

void put_le16(std::vector<uint8_t>* out, uint16_t v)
{
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void put_le32(std::vector<uint8_t>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The HID class descriptor: HID 1.11, no country, one report descriptor of that length.
std::vector<uint8_t> hid_descriptor(size_t report_descriptor_length)
{
    std::vector<uint8_t> d = {9, kHidDescriptor, 0x11, 0x01, 0, 1, kReportDescriptor};
    put_le16(&d, static_cast<uint16_t>(report_descriptor_length));
    return d;
}

// FunctionFS's descriptor block: for full and for high speed, one HID interface
// (no boot protocol) with its HID descriptor and one interrupt IN endpoint, which the
// USB HID driver insists on although the transmitter sends nothing on it.
std::vector<uint8_t> function_descriptors(size_t report_descriptor_length)
{
    std::vector<uint8_t> speeds;
    for (uint8_t interval : {uint8_t{10}, uint8_t{4}}) {  // 10 ms; 2^(4-1) x 125 us
        const uint8_t interface[] = {
            USB_DT_INTERFACE_SIZE, USB_DT_INTERFACE, 0, 0, 1, USB_CLASS_HID, 0, 0, 0};
        speeds.insert(speeds.end(), std::begin(interface), std::end(interface));
        std::vector<uint8_t> hid = hid_descriptor(report_descriptor_length);
        speeds.insert(speeds.end(), hid.begin(), hid.end());
        const uint8_t endpoint[] = {USB_DT_ENDPOINT_SIZE,
                                    USB_DT_ENDPOINT,
                                    1 | USB_DIR_IN,
                                    USB_ENDPOINT_XFER_INT,
                                    64,
                                    0,
                                    interval};
        speeds.insert(speeds.end(), std::begin(endpoint), std::end(endpoint));
    }
    std::vector<uint8_t> block;
    put_le32(&block, FUNCTIONFS_DESCRIPTORS_MAGIC_V2);
    put_le32(&block, static_cast<uint32_t>(5 * 4 + speeds.size()));
    put_le32(&block, FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC);
    put_le32(&block, 3);  // descriptors at full speed
    put_le32(&block, 3);  // and at high speed
    block.insert(block.end(), speeds.begin(), speeds.end());
    return block;
}

// No strings of its own: the interface has no name.
std::vector<uint8_t> function_strings()
{
    std::vector<uint8_t> block;
    put_le32(&block, FUNCTIONFS_STRINGS_MAGIC);
    put_le32(&block, 16);
    put_le32(&block, 0);  // strings
    put_le32(&block, 0);  // languages
    return block;
}

// The dummy device controllers, in the order of their numbers.
std::vector<std::string> dummy_udcs()
{
    std::vector<std::pair<long, std::string>> found;
    if (DIR* dir = opendir(kUdcs)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.compare(0, std::strlen(kDummyUdc), kDummyUdc) == 0)
                found.emplace_back(std::atol(name.c_str() + std::strlen(kDummyUdc)), name);
        }
        closedir(dir);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> names;
    for (auto& f : found)
        names.push_back(f.second);
    return names;
}

bool wait_until(int timeout_ms, const std::function<bool()>& done)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

UsbGadget::UsbGadget(const DeviceIdentity& identity) : identity_(identity)
{
    // configfs takes no '/' in a name, and FunctionFS names its mount after it.
    name_ = identity.phys;
    std::replace(name_.begin(), name_.end(), '/', '-');
    gadget_dir_ = std::string(kGadgets) + "/" + name_;
    mount_dir_ = std::string(kMounts) + "/" + name_;
}

std::unique_ptr<UsbGadget> UsbGadget::create(const DeviceIdentity& identity, std::string* error)
{
    std::unique_ptr<UsbGadget> gadget(new UsbGadget(identity));
    if (!gadget->build(error))
        return nullptr;  // the destructor undoes what was made
    return gadget;
}

bool UsbGadget::build(std::string* error)
{
    if (!exists(kGadgets) && exists(kConfigfs))
        mount("none", kConfigfs, "configfs", 0, nullptr);
    if (!exists(kGadgets)) {
        *error =
            "no USB gadgets in configfs (load the modules: sudo modprobe libcomposite "
            "usb_f_fs dummy_hcd)";
        return false;
    }
    const std::vector<std::string> udcs = dummy_udcs();
    if (udcs.empty()) {
        *error = "no virtual USB device controller (load it: sudo modprobe dummy_hcd)";
        return false;
    }

    const std::string function = gadget_dir_ + "/functions/ffs." + name_;
    const std::string config = gadget_dir_ + "/configs/c.1";
    const std::string strings = gadget_dir_ + "/strings/0x409";
    struct Step {
        std::string what;
        std::function<bool()> run;
    };
    const Step steps[] = {
        {"mkdir " + gadget_dir_, [&] { return mkdir(gadget_dir_.c_str(), 0755) == 0; }},
        {"idVendor",
         [&] { return write_attribute(gadget_dir_ + "/idVendor", hex4(identity_.vendor)); }},
        {"idProduct",
         [&] { return write_attribute(gadget_dir_ + "/idProduct", hex4(identity_.product_id)); }},
        {"bcdDevice",
         [&] { return write_attribute(gadget_dir_ + "/bcdDevice", hex4(identity_.version)); }},
        {"bcdUSB", [&] { return write_attribute(gadget_dir_ + "/bcdUSB", "0x0200"); }},
        {"mkdir " + strings, [&] { return mkdir(strings.c_str(), 0755) == 0; }},
        {"manufacturer",
         [&] { return write_string(strings + "/manufacturer", identity_.manufacturer); }},
        {"product", [&] { return write_string(strings + "/product", identity_.product); }},
        {"serialnumber", [&] { return write_string(strings + "/serialnumber", identity_.serial); }},
        {"mkdir " + config, [&] { return mkdir(config.c_str(), 0755) == 0; }},
        {"mkdir " + function + " (load usb_f_fs)",
         [&] { return mkdir(function.c_str(), 0755) == 0; }},
        {"link the function into the configuration",
         [&] { return symlink(function.c_str(), (config + "/ffs." + name_).c_str()) == 0; }},
        {"mkdir " + mount_dir_,
         [&] {
             mkdir(kMounts, 0755);
             return mkdir(mount_dir_.c_str(), 0755) == 0 || errno == EEXIST;
         }},
        {"mount FunctionFS on " + mount_dir_,
         [&] {
             mounted_ = mount(name_.c_str(), mount_dir_.c_str(), "functionfs", 0, nullptr) == 0;
             return mounted_;
         }},
        {"open ep0",
         [&] {
             ep0_ = open((mount_dir_ + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
             return ep0_ >= 0;
         }},
        {"FunctionFS descriptors",
         [&] {
             std::vector<uint8_t> d = function_descriptors(identity_.report_descriptor.size());
             return write(ep0_, d.data(), d.size()) == static_cast<ssize_t>(d.size());
         }},
        {"FunctionFS strings",
         [&] {
             std::vector<uint8_t> s = function_strings();
             return write(ep0_, s.data(), s.size()) == static_cast<ssize_t>(s.size());
         }},
        {"make ep0 non-blocking",
         [&] { return fcntl(ep0_, F_SETFL, fcntl(ep0_, F_GETFL) | O_NONBLOCK) == 0; }},
    };
    for (const Step& step : steps) {
        if (!step.run()) {
            *error = system_error("USB gadget " + name_ + ": " + step.what, errno);
            return false;
        }
    }

    // A controller that another gadget holds refuses the binding.
    for (const std::string& udc : udcs) {
        if (write_attribute(gadget_dir_ + "/UDC", udc)) {
            udc_ = udc;
            host_ = "dummy_hcd." + udc.substr(std::strlen(kDummyUdc));
            return true;
        }
        if (errno != EBUSY && errno != ENODEV) {
            *error = system_error("USB gadget " + name_ + ": binding to " + udc, errno);
            return false;
        }
    }
    *error = "every virtual USB device controller is taken (" + std::to_string(udcs.size()) +
             "; load dummy_hcd with num=N for more)";
    return false;
}

UsbGadget::~UsbGadget()
{
    tear_down();
}

// Undoes whatever build made, in reverse; each step may be missing.
void UsbGadget::tear_down()
{
    if (!udc_.empty())
        write_attribute(gadget_dir_ + "/UDC", "\n");
    if (ep0_ >= 0)
        close(ep0_);
    ep0_ = -1;
    if (mounted_ && umount(mount_dir_.c_str()) != 0)
        umount2(mount_dir_.c_str(), MNT_DETACH);
    mounted_ = false;
    rmdir(mount_dir_.c_str());
    const std::string config = gadget_dir_ + "/configs/c.1";
    unlink((config + "/ffs." + name_).c_str());
    rmdir(config.c_str());
    rmdir((gadget_dir_ + "/functions/ffs." + name_).c_str());
    rmdir((gadget_dir_ + "/strings/0x409").c_str());
    rmdir(gadget_dir_.c_str());
    if (udc_.empty())
        return;
    // Unplugged means gone from the host's side as well: its node, and the node's
    // record in sysfs, which the next device on this controller would otherwise meet.
    wait_until(kGoneWaitMs,
               [&] { return find_hidraw().empty() && (hidraw_.empty() || !exists(hidraw_)); });
    udc_.clear();
}

// The hidraw node below this gadget's host controller.
std::string UsbGadget::find_hidraw() const
{
    std::string found;
    const std::string below = "/" + host_ + "/";
    if (DIR* dir = opendir("/sys/class/hidraw")) {
        while (dirent* entry = readdir(dir)) {
            std::string node = entry->d_name;
            if (node.compare(0, 6, "hidraw") != 0)
                continue;
            char real[PATH_MAX];
            if (realpath(("/sys/class/hidraw/" + node).c_str(), real) &&
                std::string(real).find(below) != std::string::npos) {
                found = "/dev/" + node;
                break;
            }
        }
        closedir(dir);
    }
    return found;
}

std::string UsbGadget::wait_for_hidraw(int timeout_ms)
{
    std::string node;
    wait_until(timeout_ms, [&] {
        node = find_hidraw();
        return !node.empty() && exists(node);
    });
    if (!node.empty() && exists(node))
        hidraw_ = node;
    return hidraw_;
}

DeviceEvent UsbGadget::serve_one(ReportHandler& handler)
{
    if (ep0_ < 0)
        return DeviceEvent::Broken;
    usb_functionfs_event event;
    ssize_t n = uninterrupted([&] { return read(ep0_, &event, sizeof event); });
    if (n < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? DeviceEvent::None : DeviceEvent::Broken;
    if (n != sizeof event)
        return DeviceEvent::Broken;
    switch (event.type) {
    case FUNCTIONFS_ENABLE:
        return DeviceEvent::Started;
    case FUNCTIONFS_DISABLE:
        return DeviceEvent::Stopped;
    case FUNCTIONFS_SETUP:
        return setup(&event.u.setup, handler);
    default:
        return DeviceEvent::Other;
    }
}

// A control request for the interface. Standard requests other than the report
// descriptor are the composite layer's; what this does not know, it stalls.
DeviceEvent UsbGadget::setup(const void* request, ReportHandler& handler)
{
    usb_ctrlrequest r;
    std::memcpy(&r, request, sizeof r);
    const uint16_t value = le16toh(r.wValue);
    const uint16_t length = le16toh(r.wLength);
    const bool in = (r.bRequestType & USB_DIR_IN) != 0;
    const uint8_t kind = r.bRequestType & USB_TYPE_MASK;
    const uint8_t high = static_cast<uint8_t>(value >> 8), low = static_cast<uint8_t>(value);

    if (kind == USB_TYPE_STANDARD && in && r.bRequest == USB_REQ_GET_DESCRIPTOR) {
        if (high == kReportDescriptor)
            return send(identity_.report_descriptor, length);
        if (high == kHidDescriptor)
            return send(hid_descriptor(identity_.report_descriptor.size()), length);
        return stall(in);
    }
    if (kind != USB_TYPE_CLASS)
        return stall(in);

    // The report type in wValue's high byte: 1 input, 2 output, 3 feature.
    auto type_of = [](uint8_t t) {
        return t == 3 ? ReportType::Feature : t == 2 ? ReportType::Output : ReportType::Input;
    };
    switch (r.bRequest) {
    case kGetReport:
        if (in && high >= 1 && high <= 3) {
            std::vector<uint8_t> report;
            Reply reply = handler.get_report(type_of(high), low, &report);
            if (reply == Reply::Unanswered)
                return DeviceEvent::Unanswered;
            return reply == Reply::Accept ? send(report, length) : stall(in);
        }
        break;
    case kSetReport:
        if (!in && high >= 1 && high <= 3 && length > 0) {
            // Once its data has come the transfer has succeeded: a refusal must be the
            // setup stage's.
            Reply reply = handler.check_set_report(type_of(high), low, length);
            if (reply == Reply::Unanswered)
                return DeviceEvent::Unanswered;
            if (reply != Reply::Accept)
                return stall(in);
            std::vector<uint8_t> data;
            DeviceEvent received = receive(&data, length);
            if (received == DeviceEvent::Request)
                handler.set_report(type_of(high), data.data(), data.size());
            return received;
        }
        break;
    case kGetIdle:
        if (in)
            return send({idle_}, length);
        break;
    case kSetIdle:
        if (!in) {
            idle_ = high;
            return acknowledge();
        }
        break;
    case kGetProtocol:
        if (in)
            return send({protocol_}, length);
        break;
    case kSetProtocol:
        if (!in && value <= 1) {
            protocol_ = low;
            return acknowledge();
        }
        break;
    }
    return stall(in);
}

// The data stage of a request to the host, cut to the length it asked for.
DeviceEvent UsbGadget::send(const std::vector<uint8_t>& data, uint16_t requested)
{
    size_t len = std::min(data.size(), static_cast<size_t>(requested));
    ssize_t n = uninterrupted([&] { return write(ep0_, data.data(), len); });
    // The host may have given up on the request, or gone: neither breaks the device.
    return n >= 0 || errno == EIDRM || errno == EL2HLT ? DeviceEvent::Request : DeviceEvent::Broken;
}

DeviceEvent UsbGadget::receive(std::vector<uint8_t>* data, uint16_t length)
{
    data->assign(length, 0);
    ssize_t n = uninterrupted([&] { return read(ep0_, data->data(), data->size()); });
    if (n < 0)
        return errno == EIDRM ? DeviceEvent::Other : DeviceEvent::Broken;
    data->resize(static_cast<size_t>(n));
    return DeviceEvent::Request;
}

// The status stage of a request without data.
DeviceEvent UsbGadget::acknowledge()
{
    ssize_t n = uninterrupted([&] { return read(ep0_, nullptr, 0); });
    return n >= 0 || errno == EIDRM ? DeviceEvent::Request : DeviceEvent::Broken;
}

// FunctionFS stalls a request when it is served the wrong way round: read for one to
// the host, written for one from it. It then answers EL2HLT.
DeviceEvent UsbGadget::stall(bool in)
{
    ssize_t n =
        uninterrupted([&] { return in ? read(ep0_, nullptr, 0) : write(ep0_, nullptr, 0); });
    return n >= 0 || errno == EL2HLT || errno == EIDRM ? DeviceEvent::Request : DeviceEvent::Broken;
}

// Enumeration takes the hub's debounce and reset times, slow under emulation.
UsbBus::UsbBus(Clock& clock) : KernelBus(clock, attach_with<UsbGadget>(), 20000)
{
}

}  // namespace tavrin_emu
