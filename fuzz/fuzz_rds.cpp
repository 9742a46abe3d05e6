// The RDS functions on any bytes: whatever the text, every report that reaches the
// transmitter keeps the report-4 format (51 bytes, one-byte offset, 0 to 48 characters
// followed by zeros), the chunks follow each other, and a text the transmitter takes
// whole is the one that was meant.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_session.h"
#include "tavrin.h"
#include "tavrin_rds_internal.h"

namespace {

// The reports of one transfer: chunks at offsets 0, 48, 96, ... and the closing one.
// Returns the text they carry.
std::string check_reports(const std::vector<tavrin_emu::ReportRecord>& log)
{
    std::string text;
    size_t offset = 0;
    bool closed = false;
    for (const tavrin_emu::ReportRecord& r : log) {
        if (r.kind != tavrin_emu::ReportRecord::Set)
            std::abort();
        const std::vector<uint8_t>& b = r.bytes;
        if (closed || b.size() != 51 || b[0] != 4 || b[2] > 48)
            std::abort();
        for (size_t i = 3u + b[2]; i < b.size(); ++i)
            if (b[i] != 0)
                std::abort();
        if (b[2] == 0) {
            if (b[1] != 0)
                std::abort();
            closed = true;
            continue;
        }
        if (b[1] != offset % 256)
            std::abort();
        text.append(b.begin() + 3, b.begin() + 3 + b[2]);
        offset += b[2];
    }
    if (!closed)
        std::abort();
    return text;
}

std::string joined(const tavrin_rds_frames& built)
{
    std::string text;
    for (std::string frame : built.frames) {
        frame.resize(8, ' ');
        text += frame;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static FuzzSession session;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    // The text ends at the first NUL, as a C string does.
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    text.resize(std::min(text.find('\0'), text.size()));

    session.tx->clear_log();
    std::string meant;
    int result = 0;
    switch (mode % 4) {
    case 0:
        result = tavrin_set_rds_str(text.c_str());
        meant = text;
        if (text.size() > 288) {
            if (result != -1 || !session.tx->log().empty())
                std::abort();
            return 0;
        }
        break;
    case 1:
        result = tavrin_set_rds_wrap(text.c_str());
        meant = joined(tavrin_rds_wrap_frames(text.c_str()));
        break;
    case 2: {
        const int step = 1 + (mode >> 2) % 16;
        result = tavrin_set_rds_scroll(text.c_str(), step);
        meant = joined(tavrin_rds_scroll_frames(text.c_str(), step));
        break;
    }
    case 3: {
        std::vector<std::string> pieces;
        for (size_t at = 0; at < text.size(); at += 1 + (mode >> 2) % 11)
            pieces.push_back(text.substr(at, 1 + (mode >> 2) % 11));
        std::vector<const char*> argv;
        for (const std::string& p : pieces)
            argv.push_back(p.c_str());
        result = tavrin_set_rds_argv(static_cast<int>(argv.size()), argv.data());
        std::vector<std::string> frames(pieces.begin(),
                                        pieces.begin() + std::min<size_t>(12, pieces.size()));
        meant = joined(tavrin_rds_frames{frames, 0});
        break;
    }
    }
    if (result != 0 || meant.size() > 96 + 192)
        std::abort();
    if (check_reports(session.tx->log()) != meant || session.tx->rds_text() != meant)
        std::abort();
    return 0;
}
