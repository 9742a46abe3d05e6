// Emulated devices in the running kernel: plugging and unplugging them, and the thread
// that answers their report requests from the device model.
#include "kernel_bus.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavrin_emu {

std::string unique_phys(const char* prefix)
{
    static std::atomic<unsigned> sequence{0};
    return std::string(prefix) + "/" + std::to_string(getpid()) + "/" + std::to_string(sequence++);
}

DeviceIdentity transmitter_identity(const TransmitterConfig& config, const std::string& phys)
{
    DeviceIdentity id;
    id.name = "Tavrin FM transmitter (emulated)";
    id.manufacturer = "Tavrin";
    id.product = "FM transmitter (emulated)";
    id.phys = phys;
    id.serial = config.serial;
    id.vendor = 0x9861;
    id.product_id = 0x0001;
    // The USB device release number: the firmware version major.minor in binary-coded
    // decimal (0.11 is 0x0011), as USB wants it; uhid hands the same number out.
    auto bcd = [](unsigned v) { return (v / 10 % 10) << 4 | v % 10; };
    id.version = static_cast<uint16_t>(bcd(config.versions[0]) << 8 | bcd(config.versions[1]));
    id.report_descriptor = TransmitterModel::report_descriptor(config);
    return id;
}

struct KernelBus::Device {
    std::shared_ptr<KernelDevice> kernel;  // shared with a plug that waits for its node
    std::unique_ptr<ReportHandler> port;
    TransmitterModel* model = nullptr;  // owned by the port; null for other devices
    std::string hidraw;
    bool unplug_requested = false;
};

// Answers a transmitter's requests from its model.
class KernelBus::TransmitterPort : public ReportHandler {
public:
    TransmitterPort(KernelBus& bus, int number, bool* unplug_requested,
                    const TransmitterConfig& config, Clock& clock)
        : bus_(bus), number_(number), unplug_requested_(unplug_requested), model_(config, clock)
    {
    }

    TransmitterModel& model() { return model_; }

    Reply get_report(ReportType type, uint8_t report_id, std::vector<uint8_t>* report) override
    {
        if (type != ReportType::Feature)
            return Reply::Refuse;
        if (unplug_before({number_, false, report_id}))
            return Reply::Unanswered;
        // The kernel does not pass on the length the host asked for: the device answers
        // with its own report length and the kernel hands over what fits.
        size_t len = model_.feature_length(report_id);
        report->assign(len > 0 ? len : 1, 0);
        (*report)[0] = report_id;
        bool ok = model_.get_feature(report->data(), report->size());
        tell_exchange();
        return ok ? Reply::Accept : Reply::Refuse;
    }

    // The model decides from the bytes; a copy of it given a zeroed report of that
    // length refuses exactly what it refuses whatever the bytes: an unknown report, one
    // that only goes to the host, a wrong length and a refusal set up in advance.
    Reply check_set_report(ReportType type, uint8_t report_id, size_t length) override
    {
        if (type != ReportType::Feature || length == 0)
            return Reply::Refuse;
        if (unplug_before({number_, true, report_id}))
            return Reply::Unanswered;
        TransmitterModel trial = model_;
        std::vector<uint8_t> zeroed(length, 0);
        zeroed[0] = report_id;
        if (trial.set_feature(zeroed.data(), zeroed.size()))
            return Reply::Accept;
        // The model itself refuses it too, which logs the refusal and counts it against
        // a refusal set up for a number of times; the bytes never came.
        model_.set_feature(zeroed.data(), zeroed.size());
        tell_exchange();
        return Reply::Refuse;
    }

    // Comes only after check_set_report accepted the report.
    Reply set_report(ReportType type, const uint8_t* data, size_t len) override
    {
        if (type != ReportType::Feature || len == 0)
            return Reply::Refuse;
        bool ok = model_.set_feature(data, len);
        tell_exchange();
        return ok ? Reply::Accept : Reply::Refuse;
    }

private:
    // Asks the bus's hook; the serving loop carries the unplug out.
    bool unplug_before(const BusRequest& request)
    {
        if (bus_.unplug_before_answer && bus_.unplug_before_answer(request))
            *unplug_requested_ = true;
        return *unplug_requested_;
    }

    void tell_exchange()
    {
        if (bus_.after_exchange && !model_.log().empty())
            bus_.after_exchange(number_, model_.log().back());
        if (!bus_.keep_log)
            model_.clear_log();
    }

    KernelBus& bus_;
    int number_;
    bool* unplug_requested_;
    TransmitterModel model_;
};

class KernelBus::RefusingPort : public ReportHandler {
public:
    Reply get_report(ReportType, uint8_t, std::vector<uint8_t>*) override { return Reply::Refuse; }
    Reply check_set_report(ReportType, uint8_t, size_t) override { return Reply::Refuse; }
    Reply set_report(ReportType, const uint8_t*, size_t) override { return Reply::Refuse; }
};

KernelBus::KernelBus(Clock& clock, Attach attach, int hidraw_wait_ms)
    : clock_(clock), attach_(std::move(attach)), hidraw_wait_ms_(hidraw_wait_ms)
{
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + strerror(errno));
    server_ = std::thread([this] { serve(); });
}

KernelBus::~KernelBus()
{
    {
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    wake();
    server_.join();
    devices_.clear();
    ::close(wake_fd_);
}

int KernelBus::lowest_free_number() const
{
    int n = 0;
    while (devices_.count(n))
        ++n;
    return n;
}

int KernelBus::plug_transmitter(const TransmitterConfig& config, std::string* error)
{
    return plug(transmitter_identity(config, unique_phys("tavrin")), error, [&](int number) {
        auto device = std::make_unique<Device>();
        auto port = std::make_unique<TransmitterPort>(*this, number, &device->unplug_requested,
                                                      config, clock_);
        device->model = &port->model();
        device->port = std::move(port);
        return device;
    });
}

int KernelBus::plug_other(uint16_t vid, uint16_t pid, const std::vector<uint8_t>& report_descriptor,
                          std::string* error)
{
    DeviceIdentity id;
    id.name = "Unrelated HID device (emulated)";
    id.manufacturer = "Elsewhere";
    id.product = "HID device (emulated)";
    id.phys = unique_phys("other");
    id.vendor = vid;
    id.product_id = pid;
    id.report_descriptor = report_descriptor;
    return plug(id, error, [](int) {
        auto device = std::make_unique<Device>();
        device->port = std::make_unique<RefusingPort>();
        return device;
    });
}

int KernelBus::plug(const DeviceIdentity& identity, std::string* error,
                    const std::function<std::unique_ptr<Device>(int number)>& make)
{
    std::shared_ptr<KernelDevice> kernel = attach_(identity, error);
    if (!kernel)
        return -1;
    int number;
    {
        std::lock_guard<std::mutex> lock(mu_);
        number = lowest_free_number();
        devices_[number] = make(number);
        devices_[number]->kernel = kernel;
    }
    wake();
    // The serving thread answers the kernel's requests meanwhile, and drops the device
    // if it breaks: this keeps it until the wait is over.
    std::string node = kernel->wait_for_hidraw(hidraw_wait_ms_);
    std::unique_lock<std::mutex> lock(mu_);
    auto it = devices_.find(number);
    const bool still_there = it != devices_.end() && it->second->kernel == kernel;
    if (node.empty() || !still_there) {
        *error = still_there ? "the kernel made no hidraw node for " + identity.phys + " within " +
                                   std::to_string(hidraw_wait_ms_) + " ms"
                             : identity.phys + " broke while it was being plugged";
        std::unique_ptr<Device> gone;
        if (still_there) {
            gone = std::move(it->second);
            devices_.erase(it);
            leave_poll(lock);
        }
        return -1;
    }
    it->second->hidraw = node;
    return number;
}

void KernelBus::unplug(int number)
{
    std::unique_ptr<Device> gone;
    {
        std::unique_lock<std::mutex> lock(mu_);
        auto it = devices_.find(number);
        if (it == devices_.end())
            return;
        gone = std::move(it->second);
        devices_.erase(it);
        leave_poll(lock);
    }
}

void KernelBus::unplug_all()
{
    std::map<int, std::unique_ptr<Device>> gone;
    {
        std::unique_lock<std::mutex> lock(mu_);
        gone.swap(devices_);
        leave_poll(lock);
    }
}

// A device is destroyed only once the serving thread polls it no more: a file still
// being polled stays open, and a USB gadget's file system cannot go while it is.
void KernelBus::leave_poll(std::unique_lock<std::mutex>& lock)
{
    if (stopping_)
        return;
    const uint64_t round = round_;
    wake();
    rounds_.wait(lock, [&] { return round_ != round || stopping_; });
}

bool KernelBus::present(int number) const
{
    std::lock_guard<std::mutex> lock(mu_);
    return devices_.count(number) != 0;
}

std::string KernelBus::hidraw_path(int number) const
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = devices_.find(number);
    return it == devices_.end() ? "" : it->second->hidraw;
}

bool KernelBus::with_transmitter(int number, const std::function<void(TransmitterModel&)>& fn)
{
    std::lock_guard<std::mutex> lock(mu_);
    auto it = devices_.find(number);
    if (it == devices_.end() || !it->second->model)
        return false;
    fn(*it->second->model);
    return true;
}

void KernelBus::wake()
{
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;  // a full counter still wakes the poll
}

void KernelBus::serve()
{
    for (;;) {
        std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
        std::vector<int> numbers{-1};
        {
            std::lock_guard<std::mutex> lock(mu_);
            ++round_;
            rounds_.notify_all();
            if (stopping_)
                return;
            for (auto& [number, device] : devices_) {
                fds.push_back({device->kernel->fd(), POLLIN, 0});
                numbers.push_back(number);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            uint64_t count;
            ssize_t n = read(wake_fd_, &count, sizeof count);
            (void)n;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents)
                serve_device(numbers[i]);
        }
    }
}

// The device may have been unplugged, or another plugged at the same number, since
// the poll: whatever is there now is served, and reading an idle device costs nothing.
void KernelBus::serve_device(int number)
{
    std::lock_guard<std::mutex> lock(mu_);
    for (;;) {
        auto it = devices_.find(number);
        if (it == devices_.end())
            return;
        Device& device = *it->second;
        DeviceEvent event = device.kernel->serve_one(*device.port);
        if (device.unplug_requested || event == DeviceEvent::Broken) {
            devices_.erase(it);
            return;
        }
        if (event == DeviceEvent::None)
            return;
    }
}

}  // namespace tavrin_emu
