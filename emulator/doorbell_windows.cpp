// The doorbell without a descriptor: a flag that a poll of the bus reads.
#include "doorbell.h"

namespace tavrin_emu {

Doorbell::Doorbell() = default;
Doorbell::~Doorbell() = default;

void Doorbell::ring()
{
    rung_ = true;
}

bool Doorbell::take()
{
    const bool rung = rung_;
    rung_ = false;
    return rung;
}

}  // namespace tavrin_emu
