// A descriptor that poll() finds readable once it is rung, until the ringing is taken:
// how the emulated bus gives notice of devices plugged in and pulled out, as udev's
// monitor does. Windows has no such descriptor: there the ringing is only a flag.
#ifndef TAVRIN_EMULATOR_DOORBELL_H
#define TAVRIN_EMULATOR_DOORBELL_H

namespace tavrin_emu {

class Doorbell {
public:
    Doorbell();
    ~Doorbell();
    Doorbell(const Doorbell&) = delete;
    Doorbell& operator=(const Doorbell&) = delete;

    void ring();
    // Whether it rang since the last call.
    bool take();
    // -1 where there is none.
    int fd() const { return read_fd_; }

private:
    bool rung_ = false;
    int read_fd_ = -1;
    int write_fd_ = -1;
};

}  // namespace tavrin_emu

#endif
