// Byte buffers as the host builds them, for driving a TransmitterModel directly.
#ifndef TAVRIN_TESTS_EMULATOR_REPORT_HELPERS_H
#define TAVRIN_TESTS_EMULATOR_REPORT_HELPERS_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "emulated_transmitter.h"

namespace tavrin_test {

using Bytes = std::vector<uint8_t>;

// A report of `length` bytes: the identifier, then `data`, then zeros.
inline Bytes report(uint8_t id, size_t length, std::initializer_list<uint8_t> data = {}) {
    Bytes r(length, 0);
    r[0] = id;
    size_t i = 1;
    for (uint8_t b : data) r.at(i++) = b;
    return r;
}

inline bool set(tavrin_emu::TransmitterModel& model, const Bytes& r) {
    return model.set_feature(r.data(), r.size());
}

// The answer to a request of report `id` with `length` bytes; empty when refused. The
// request carries junk after the identifier so that an answer must write every byte.
inline Bytes get(tavrin_emu::TransmitterModel& model, uint8_t id, size_t length) {
    Bytes r(length, 0xEE);
    r[0] = id;
    return model.get_feature(r.data(), r.size()) ? r : Bytes();
}

// Report 4: a chunk of RDS text at `offset`, or with no text the closing report.
inline Bytes rds_chunk(uint8_t offset, const std::string& text) {
    Bytes r = report(4, 51, {offset, uint8_t(text.size())});
    for (size_t i = 0; i < text.size(); ++i) r.at(3 + i) = uint8_t(text[i]);
    return r;
}

inline Bytes rds_close() { return report(4, 51); }

}  // namespace tavrin_test

#endif
