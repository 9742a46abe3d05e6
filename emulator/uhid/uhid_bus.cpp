// The uhid front end of the emulated transmitter: plugging and unplugging devices on
// /dev/uhid and the thread that answers their report requests from the device model.
#include "uhid_bus.h"

#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tavrin_emu {

namespace {

// How long the kernel may take to add a device and make its hidraw node.
constexpr int kHidrawWaitMs = 5000;

// Builds the HID_PHYS text by which plug later finds the hidraw node, so two devices must never
// share one. The process id separates programs running at once, and the atomic counter separates
// devices within this one, whichever bus or thread plugs them: process 4242 gets
// tavrin-uhid/4242/0, then tavrin-uhid/4242/1.
std::string unique_phys() {
    static std::atomic<unsigned> sequence{0};
    return "tavrin-uhid/" + std::to_string(getpid()) + "/" + std::to_string(sequence++);
}

}  // namespace

// The version packs two numbers into 16 bits, the first in the high byte: versions 2 and 5 give
// 0x0205. The serial goes into uniq, separate from phys, so two transmitters may carry the same
// serial and still be told apart.
UhidIdentity transmitter_identity(const TransmitterConfig& config, const std::string& phys) {
    UhidIdentity id;
    id.name = "Tavrin FM transmitter (emulated)";
    id.phys = phys;
    id.uniq = config.serial;
    id.vendor = 0x9861;
    id.product = 0x0001;
    // The USB device release number: the firmware version, as BCD-like major.minor.
    id.version = static_cast<uint32_t>(config.versions[0]) << 8 | config.versions[1];
    id.report_descriptor = TransmitterModel::report_descriptor();
    return id;
}

// Lives on the heap behind a unique_ptr, so its address holds while the map changes; the port
// relies on that, as it keeps a pointer to unplug_requested.
struct UhidBus::Device {
    std::unique_ptr<UhidDevice> uhid;
    std::unique_ptr<UhidReportHandler> port;
    TransmitterModel* model = nullptr;  // owned by the port; null for other devices
    std::string hidraw;
    // Set by the port while it handles a request and read by serve_device right after. It is not
    // reset: the device is erased instead.
    bool unplug_requested = false;
};

// Answers a transmitter's requests from its model.
class UhidBus::TransmitterPort : public UhidReportHandler {
public:
    TransmitterPort(UhidBus& bus, int number, bool* unplug_requested,
                    const TransmitterConfig& config, Clock& clock)
        : bus_(bus), number_(number), unplug_requested_(unplug_requested),
          model_(config, clock) {}

    TransmitterModel& model() { return model_; }

    UhidReply get_report(uint8_t rtype, uint8_t report_id, std::vector<uint8_t>* report) override {
        // Only feature reports reach the model; other types are refused before the hook is asked.
        if (rtype != UHID_FEATURE_REPORT)
            return UhidReply::Refuse;
        if (unplug_before({number_, false, report_id}))
            return UhidReply::Unanswered;
        // The kernel does not pass on the length the host asked for: the device answers
        // with its own report length and the kernel hands over what fits.
        size_t len = model_.feature_length(report_id);
        // At least one byte, so that writing the identifier below stays in bounds when the model
        // gives length 0.
        report->assign(len > 0 ? len : 1, 0);
        (*report)[0] = report_id;
        bool ok = model_.get_feature(report->data(), report->size());
        // Told whether the model accepted or not, and before the reply is written to the kernel,
        // which serve_one does after this returns.
        tell_exchange();
        return ok ? UhidReply::Accept : UhidReply::Refuse;
    }

    UhidReply set_report(uint8_t rtype, const uint8_t* data, size_t len) override {
        // The length test must come first: data[0] is read as the identifier just below.
        if (rtype != UHID_FEATURE_REPORT || len == 0)
            return UhidReply::Refuse;
        if (unplug_before({number_, true, data[0]}))
            return UhidReply::Unanswered;
        bool ok = model_.set_feature(data, len);
        tell_exchange();
        return ok ? UhidReply::Accept : UhidReply::Refuse;
    }

private:
    // Asks the bus's hook; the serving loop carries the unplug out.
    bool unplug_before(const UhidRequest& request) {
        // The port cannot erase its own device here, since it is still running inside it. It
        // raises the flag and leaves the request unanswered; serve_device erases the device once
        // serve_one has returned.
        if (bus_.unplug_before_answer && bus_.unplug_before_answer(request))
            *unplug_requested_ = true;
        return *unplug_requested_;
    }

    // Passes on the newest log record, so it must follow the model call. Clearing comes last
    // because the hook is handed a record out of that log.
    void tell_exchange() {
        if (bus_.after_exchange && !model_.log().empty())
            bus_.after_exchange(number_, model_.log().back());
        if (!bus_.keep_log)
            model_.clear_log();
    }

    UhidBus& bus_;
    int number_;
    bool* unplug_requested_;
    TransmitterModel model_;
};

// Keeps no state and never asks the bus's hooks, so unrelated devices do not show up in them.
class UhidBus::RefusingPort : public UhidReportHandler {
public:
    UhidReply get_report(uint8_t, uint8_t, std::vector<uint8_t>*) override {
        return UhidReply::Refuse;
    }
    UhidReply set_report(uint8_t, const uint8_t*, size_t) override { return UhidReply::Refuse; }
};

UhidBus::UhidBus(Clock& clock) : clock_(clock) {
    // Non-blocking, so neither wake nor the serving thread's read can hang on the counter. It must
    // exist before the thread starts, which polls it from its first round.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0)
        throw std::runtime_error(std::string("eventfd: ") + strerror(errno));
    server_ = std::thread([this] { serve(); });
}

UhidBus::~UhidBus() {
    {
        // The flag is set under the lock and then signalled. If the thread has already passed its
        // check, the eventfd still holds the count and its poll returns at once.
        std::lock_guard<std::mutex> lock(mu_);
        stopping_ = true;
    }
    wake();
    // Joined without holding the lock, which the thread needs to finish its round. After this
    // nobody else serves the devices, so they can be cleared without it.
    server_.join();
    devices_.clear();
    ::close(wake_fd_);
}

// Numbers are reused: with 0, 1 and 3 plugged it gives 2. The caller must hold the lock until the
// number is taken.
int UhidBus::lowest_free_number() const {
    int n = 0;
    while (devices_.count(n))
        ++n;
    return n;
}

int UhidBus::plug_transmitter(const TransmitterConfig& config, std::string* error) {
    // The lambda may capture config by reference because plug calls it before returning.
    return plug(transmitter_identity(config, unique_phys()), error, [&](int number) {
        auto device = std::make_unique<Device>();
        auto port = std::make_unique<TransmitterPort>(*this, number, &device->unplug_requested,
                                                      config, clock_);
        // Taken before the port moves into a pointer to its base class, which has no model(). The
        // moves hand over ownership only, so this pointer and the one to unplug_requested stay
        // valid.
        device->model = &port->model();
        device->port = std::move(port);
        return device;
    });
}

int UhidBus::plug_other(uint16_t vid, uint16_t pid, const std::vector<uint8_t>& report_descriptor,
                        std::string* error) {
    UhidIdentity id;
    id.name = "Unrelated HID device (emulated)";
    id.phys = unique_phys();
    id.vendor = vid;
    id.product = pid;
    id.report_descriptor = report_descriptor;
    return plug(id, error, [](int) {
        auto device = std::make_unique<Device>();
        device->port = std::make_unique<RefusingPort>();
        return device;
    });
}

// Creates the kernel device, enters it in the map, then waits for its node. The entry must come
// before the wait, because the serving thread has to answer what the kernel asks while it adds the
// device.
int UhidBus::plug(const UhidIdentity& identity, std::string* error,
                  const std::function<std::unique_ptr<Device>(int number)>& make) {
    std::unique_ptr<UhidDevice> uhid = UhidDevice::create(identity, error);
    if (!uhid)
        return -1;
    int number;
    {
        std::lock_guard<std::mutex> lock(mu_);
        number = lowest_free_number();
        devices_[number] = make(number);
        // Under the same lock as the insertion, so the serving thread never meets an entry without
        // its uhid device.
        devices_[number]->uhid = std::move(uhid);
    }
    // A poll already under way does not include the new descriptor; waking it makes the thread
    // rebuild its list.
    wake();
    // Waits without the lock, or the serving thread could not answer the kernel meanwhile.
    std::string node = wait_for_hidraw_by_phys(identity.phys, kHidrawWaitMs);
    if (node.empty()) {
        *error = "the kernel made no hidraw node for " + identity.phys + " within " +
                 std::to_string(kHidrawWaitMs) + " ms";
        unplug(number);
        return -1;
    }
    std::lock_guard<std::mutex> lock(mu_);
    // Looked up afresh, since the device may have been erased during the wait, by unplug or by the
    // serving thread.
    auto it = devices_.find(number);
    if (it == devices_.end()) {
        *error = identity.phys + " was unplugged while it was being plugged";
        return -1;
    }
    it->second->hidraw = node;
    return number;
}

void UhidBus::unplug(int number) {
    {
        std::lock_guard<std::mutex> lock(mu_);
        // Erasing destroys the UhidDevice, which tells the kernel to remove it. A number that is
        // not plugged is ignored.
        devices_.erase(number);
    }
    wake();
}

void UhidBus::unplug_all() {
    {
        std::lock_guard<std::mutex> lock(mu_);
        devices_.clear();
    }
    wake();
}

// Already true while plug is still waiting for the node.
bool UhidBus::present(int number) const {
    std::lock_guard<std::mutex> lock(mu_);
    return devices_.count(number) != 0;
}

std::string UhidBus::hidraw_path(int number) const {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = devices_.find(number);
    // Also empty for a device whose node plug has not yet found.
    return it == devices_.end() ? "" : it->second->hidraw;
}

// Holds the lock that serve_device holds while answering, so fn sees the model between requests.
// fn must not call the bus's locking methods: the mutex is not recursive and would deadlock.
bool UhidBus::with_transmitter(int number, const std::function<void(TransmitterModel&)>& fn) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = devices_.find(number);
    if (it == devices_.end() || !it->second->model)
        return false;
    fn(*it->second->model);
    return true;
}

void UhidBus::wake() {
    // An eventfd takes exactly eight bytes and adds them to its counter.
    uint64_t one = 1;
    ssize_t n = write(wake_fd_, &one, sizeof one);
    (void)n;  // a full counter still wakes the poll
}

// Each round copies the descriptors under the lock and polls without it, so other threads can plug
// and unplug while this one sleeps.
void UhidBus::serve() {
    for (;;) {
        std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
        // Runs parallel to fds; the -1 stands in for the wake descriptor, so that fds[i] belongs
        // to numbers[i].
        std::vector<int> numbers{-1};
        {
            std::lock_guard<std::mutex> lock(mu_);
            if (stopping_)
                return;
            for (auto& [number, device] : devices_) {
                fds.push_back({device->uhid->fd(), POLLIN, 0});
                numbers.push_back(number);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents) {
            uint64_t count;
            // Resets the counter to zero, so several wakes end in one new round.
            ssize_t n = read(wake_fd_, &count, sizeof count);
            (void)n;
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            // Any event bit counts, not just POLLIN, so a descriptor in error is also read and can
            // be found Broken.
            if (fds[i].revents)
                serve_device(numbers[i]);
        }
    }
}

// The device may have been unplugged, or another plugged at the same number, since
// the poll: whatever is there now is served, and reading an idle device costs nothing.
void UhidBus::serve_device(int number) {
    // Held until the device has no more events, so the model and the bus's hooks run under it.
    std::lock_guard<std::mutex> lock(mu_);
    for (;;) {
        auto it = devices_.find(number);
        if (it == devices_.end())
            return;
        Device& device = *it->second;
        UhidEvent event = device.uhid->serve_one(*device.port);
        // The flag is tested whatever the event was. Erasing destroys the device, which fails the
        // request left waiting, and leaves the reference dangling, hence the return.
        if (device.unplug_requested || event == UhidEvent::Broken) {
            devices_.erase(it);
            return;
        }
        if (event == UhidEvent::None)
            return;
    }
}

}  // namespace tavrin_emu
