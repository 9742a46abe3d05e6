// RDS programme-service text: the transmitter shows consecutive 8-character frames. A
// text goes over in chunks of report 4 and a closing report; the frames are built from
// pieces, by a fixed scrolling step, or by word wrap.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tavrin.h"
#include "tavrin_rds_internal.h"

namespace {

constexpr unsigned char kReportRds = 4;
constexpr int kReportLength = 51;
constexpr size_t kChunkChars = 48;
constexpr size_t kFrameChars = 8;
constexpr int kMaxFrames = 12;
// Six chunks; a seventh would start at offset 288, which the one-byte offset shows as
// 32, and the transmitter would write it over the text's beginning.
constexpr size_t kMaxTextChars = 288;

// Word wrap breaks at spaces and control characters only: every byte from 0x80 up is a
// letter of the Latin-1 text (Ä, é, ß), never a place to break or a blank to drop.
bool is_blank(char c)
{
    return static_cast<unsigned char>(c) <= 0x20;
}

int send_chunk(size_t offset, const char* chars, size_t count)
{
    unsigned char report[kReportLength] = {};
    report[0] = kReportRds;
    report[1] = static_cast<unsigned char>(offset % 256);
    report[2] = static_cast<unsigned char>(count);
    if (count > 0)
        std::memcpy(report + 3, chars, count);
    return tavrin_set_report(report, kReportLength);
}

int send_frames(const std::vector<std::string>& frames)
{
    std::vector<const char*> pieces;
    for (const std::string& frame : frames)
        pieces.push_back(frame.c_str());
    return tavrin_set_rds_argv(static_cast<int>(pieces.size()), pieces.data());
}

int refuse_missing_text()
{
    tavrin_set_err("RDS text missing\n");
    return -1;
}

}  // namespace

int tavrin_set_rds_str(const char* text)
{
    if (!text)
        return refuse_missing_text();
    const size_t length = std::strlen(text);
    if (length > kMaxTextChars) {
        tavrin_set_err("RDS text too long: %zu characters, at most %zu\n", length, kMaxTextChars);
        return -1;
    }
    for (size_t offset = 0; offset < length;) {
        const size_t count = std::min(kChunkChars, length - offset);
        if (send_chunk(offset, text + offset, count) != 0)
            return -1;
        offset += count;
    }
    return send_chunk(0, nullptr, 0) != 0 ? -1 : 0;
}

int tavrin_set_rds_argv(int n, const char* const* pieces)
{
    n = std::clamp(n, 0, kMaxFrames);
    std::string joined;
    for (int i = 0; i < n; ++i) {
        if (!pieces || !pieces[i])
            return refuse_missing_text();
        std::string frame(pieces[i], strnlen(pieces[i], kFrameChars));
        frame.resize(kFrameChars, ' ');
        joined += frame;
    }
    return tavrin_set_rds_str(joined.c_str());
}

tavrin_rds_frames tavrin_rds_scroll_frames(const char* text, int step)
{
    const size_t length = std::strlen(text);
    const size_t stride = static_cast<size_t>(step);
    tavrin_rds_frames built{{}, length};
    size_t start = 0;
    for (; start < length && built.frames.size() < kMaxFrames; start += stride)
        built.frames.emplace_back(text + start, std::min(kFrameChars, length - start));
    if (start < length)
        built.rest = std::min(length, start - stride + kFrameChars);
    return built;
}

tavrin_rds_frames tavrin_rds_wrap_frames(const char* text)
{
    const size_t length = std::strlen(text);
    tavrin_rds_frames built{{}, length};
    if (length == 0)
        return built;
    size_t i = 0;
    do {
        while (i < length && is_blank(text[i]))
            ++i;
        const size_t window_end = i + kFrameChars;
        size_t end = window_end;
        if (window_end >= length) {
            // The rest fits; only blanks left gives an empty frame.
            end = length;
        } else if (!is_blank(text[window_end - 1])) {
            // The window cuts a word: end at the blank before it, unless one word
            // fills the whole window, which is then cut after 8 characters.
            size_t j = window_end;
            while (!is_blank(text[j]) && j > i)
                --j;
            if (j != i)
                end = j;
        } else {
            // Drop the window's trailing blanks.
            size_t k = window_end;
            do
                --k;
            while (k > i && is_blank(text[k - 1]));
            end = k;
        }
        built.frames.emplace_back(text + i, end - i);
        i = end;
    } while (i < length && built.frames.size() < kMaxFrames);
    built.rest = i;
    return built;
}

int tavrin_set_rds_scroll(const char* text, int step)
{
    if (!text)
        return refuse_missing_text();
    if (step < 1) {
        tavrin_set_err("RDS scroll step must be at least 1, not %d\n", step);
        return -1;
    }
    return send_frames(tavrin_rds_scroll_frames(text, step).frames);
}

int tavrin_set_rds_wrap(const char* text)
{
    if (!text)
        return refuse_missing_text();
    return send_frames(tavrin_rds_wrap_frames(text).frames);
}

size_t tavrin_rds_unsent(const char* text, int step)
{
    return (step > 0 ? tavrin_rds_scroll_frames(text, step) : tavrin_rds_wrap_frames(text)).rest;
}
