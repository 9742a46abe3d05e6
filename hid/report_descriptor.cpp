// HID 1.11 report descriptor parser: walks the items once and derives the capability
// fields of the Windows HID parser (HidP_GetCaps). What is counted:
//
// - Usage and UsagePage: the first usage of the first top-level collection. As for
//   Windows, a descriptor needs one, and its input, output and feature items belong
//   inside collections.
// - Report byte lengths: per kind (input, output, feature) the longest report, its
//   fields (constants included) summed per report identifier and rounded up to whole
//   bytes, plus one byte for the identifier, which Windows adds even when the device
//   uses no identifiers; 0 when the device has no report of that kind.
// - NumberLinkCollectionNodes: every collection, the top-level ones included.
// - Button and value caps and data indices, per non-constant main item with at least
//   one bit: an array item gives one button cap per usage entry (a usage or a usage
//   range) and one data index per usage. A variable item is a button when Report Size
//   is 1 and the logical range spans exactly 1, else a value; its usage entries are
//   matched with its Report Count fields in order, each entry that gets a field is one
//   cap and each field with a usage of its own one data index; the fields left over
//   share the last usage (a usage value array, one index). An item without usages
//   counts as one cap with one index. Constant items give no caps and no indices.
//
// All top-level collections of the descriptor are counted together, since one hidraw
// node carries all of them. Usages after the first in a delimiter set are alternatives
// of it and are not counted.
#include "report_descriptor.h"

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr uint32_t kMaxReportBits = 65535;  // Windows keeps report lengths in 16 bits
constexpr size_t kMaxPushDepth = 16;
constexpr uint64_t kMaxCount = 65535;  // every count of HIDCaps is 16 bits wide

enum ReportKind { kInput, kOutput, kFeature, kKinds };
const char* const kKindNames[kKinds] = {"input", "output", "feature"};

// Item types and tags of the short items (HID 1.11, 6.2.2).
enum ItemType { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag { kInputTag = 8, kOutputTag = 9, kCollectionTag = 10, kFeatureTag = 11,
               kEndCollectionTag = 12 };
enum GlobalTag { kUsagePage = 0, kLogicalMin = 1, kLogicalMax = 2, kReportSize = 7,
                 kReportId = 8, kReportCount = 9, kPush = 10, kPop = 11 };
enum LocalTag { kUsage = 0, kUsageMin = 1, kUsageMax = 2, kDelimiter = 10 };
constexpr unsigned char kLongItemPrefix = 0xFE;
constexpr uint32_t kConstantFlag = 0x01;
constexpr uint32_t kVariableFlag = 0x02;

struct GlobalState {
    uint16_t usage_page = 0;
    int32_t logical_min = 0;
    int32_t logical_max_signed = 0;
    uint32_t logical_max_unsigned = 0;
    uint32_t report_size = 0;
    uint32_t report_count = 0;
    uint32_t report_id = 0;
};

// A usage as written: 4-byte usages carry their page in the upper half.
struct Usage {
    uint32_t value = 0;
    bool extended = false;
};

struct LocalState {
    std::vector<uint64_t> entry_usages;  // usages per entry (1, or a range's size)
    bool has_first = false;
    Usage first;                         // the first usage, for collections
    bool has_min = false, has_max = false;
    Usage min, max;
    bool in_delimiter = false;
    bool delimiter_taken = false;        // the set already gave its first usage
};

struct KindCounts {
    uint64_t button_caps = 0;
    uint64_t value_caps = 0;
    uint64_t data_indices = 0;
};

class Parser {
public:
    Parser(const unsigned char* desc, size_t len) : desc_(desc), len_(len) {}
    bool run(HIDCaps* caps);
    const std::string& error() const { return error_; }

private:
    bool item(unsigned type, unsigned tag, size_t size, uint32_t data);
    bool main_item(unsigned tag, uint32_t data);
    bool global_item(unsigned tag, size_t size, uint32_t data);
    bool local_item(unsigned tag, size_t size, uint32_t data);
    bool add_usage(uint64_t count, const Usage& usage);
    bool close_usage_range();
    bool add_field(ReportKind kind, uint32_t flags);
    void count_caps(ReportKind kind, uint32_t flags);
    bool finish(HIDCaps* caps);
    bool fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const unsigned char* desc_;
    size_t len_;
    size_t offset_ = 0;  // of the item being handled
    std::string error_;
    GlobalState global_;
    std::vector<GlobalState> pushed_;
    LocalState local_;
    size_t depth_ = 0;
    uint64_t collections_ = 0;
    bool have_top_ = false;
    uint16_t top_usage_ = 0;
    uint16_t top_usage_page_ = 0;
    std::array<std::array<uint32_t, 256>, kKinds> report_bits_{};
    std::array<KindCounts, kKinds> counts_{};
};

int32_t sign_extend(uint32_t data, size_t size) {
    switch (size) {
    case 1: return static_cast<int8_t>(data);
    case 2: return static_cast<int16_t>(data);
    default: return static_cast<int32_t>(data);
    }
}

bool Parser::fail(const char* format, ...) {
    char text[200];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    error_ = text;
    if (offset_ < len_) {
        char where[40];
        snprintf(where, sizeof where, " (item at offset %zu)", offset_);
        error_ += where;
    }
    return false;
}

bool Parser::run(HIDCaps* caps) {
    if (desc_ == nullptr || len_ == 0) {
        error_ = "empty report descriptor";
        return false;
    }
    size_t pos = 0;
    while (pos < len_) {
        offset_ = pos;
        const unsigned char prefix = desc_[pos];
        const size_t left = len_ - pos - 1;  // bytes after the prefix
        if (prefix == kLongItemPrefix) {
            // Long items (size byte, tag byte, data) have no defined tags: skip them.
            if (left < 2 || left - 2 < desc_[pos + 1])
                return fail("long item runs past the end of the descriptor");
            pos += 3 + desc_[pos + 1];
            continue;
        }
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (left < size)
            return fail("item 0x%02X needs %zu data bytes, the descriptor has %zu left", prefix,
                        size, left);
        uint32_t data = 0;
        for (size_t i = 0; i < size; ++i)
            data |= static_cast<uint32_t>(desc_[pos + 1 + i]) << (8 * i);
        pos += 1 + size;
        if (!item((prefix >> 2) & 3, prefix >> 4, size, data))
            return false;
    }
    offset_ = len_;
    return finish(caps);
}

bool Parser::item(unsigned type, unsigned tag, size_t size, uint32_t data) {
    switch (type) {
    case kMain: return main_item(tag, data);
    case kGlobal: return global_item(tag, size, data);
    case kLocal: return local_item(tag, size, data);
    default: return true;  // reserved item type: nothing to learn from it
    }
}

bool Parser::main_item(unsigned tag, uint32_t data) {
    if (local_.in_delimiter)
        return fail("main item inside an open delimiter set");
    if (!close_usage_range())
        return false;
    switch (tag) {
    case kInputTag:
    case kOutputTag:
    case kFeatureTag: {
        const ReportKind kind = tag == kInputTag ? kInput : tag == kOutputTag ? kOutput : kFeature;
        if (!add_field(kind, data))
            return false;
        break;
    }
    case kCollectionTag:
        if (++collections_ > kMaxCount)
            return fail("more than %llu collections", static_cast<unsigned long long>(kMaxCount));
        if (depth_ == 0 && !have_top_) {
            have_top_ = true;
            const Usage& u = local_.first;
            if (local_.has_first) {
                top_usage_ = static_cast<uint16_t>(u.value & 0xFFFF);
                top_usage_page_ = u.extended ? static_cast<uint16_t>(u.value >> 16)
                                             : global_.usage_page;
            }
        }
        ++depth_;
        break;
    case kEndCollectionTag:
        if (depth_ == 0)
            return fail("End Collection without an open collection");
        --depth_;
        break;
    default:
        return fail("unknown main item tag 0x%X", tag);
    }
    local_ = LocalState();  // local items apply to the next main item only
    return true;
}

bool Parser::global_item(unsigned tag, size_t size, uint32_t data) {
    switch (tag) {
    case kUsagePage:
        global_.usage_page = static_cast<uint16_t>(data);
        break;
    case kLogicalMin:
        global_.logical_min = sign_extend(data, size);
        break;
    case kLogicalMax:
        global_.logical_max_signed = sign_extend(data, size);
        global_.logical_max_unsigned = data;
        break;
    case kReportSize:
        global_.report_size = data;
        break;
    case kReportCount:
        global_.report_count = data;
        break;
    case kReportId:
        if (data == 0)
            return fail("Report ID 0 is reserved");
        if (data > 255)
            return fail("Report ID %u does not fit one byte", data);
        global_.report_id = data;
        break;
    case kPush:
        if (pushed_.size() >= kMaxPushDepth)
            return fail("Push nested deeper than %zu", kMaxPushDepth);
        pushed_.push_back(global_);
        break;
    case kPop:
        if (pushed_.empty())
            return fail("Pop without Push");
        global_ = pushed_.back();
        pushed_.pop_back();
        break;
    default:
        break;  // physical range, units and reserved tags do not change the caps
    }
    return true;
}

bool Parser::local_item(unsigned tag, size_t size, uint32_t data) {
    const Usage usage{data, size == 4};
    switch (tag) {
    case kUsage:
        return add_usage(1, usage);
    case kUsageMin:
        if (local_.has_min && !close_usage_range())
            return false;
        local_.has_min = true;
        local_.min = usage;
        return !local_.has_max || close_usage_range();
    case kUsageMax:
        if (local_.has_max && !close_usage_range())
            return false;
        local_.has_max = true;
        local_.max = usage;
        return !local_.has_min || close_usage_range();
    case kDelimiter:
        if (data == 1) {
            if (local_.in_delimiter)
                return fail("nested delimiter set");
            local_.in_delimiter = true;
            local_.delimiter_taken = false;
        } else if (data == 0) {
            if (!local_.in_delimiter)
                return fail("delimiter set closed without being opened");
            local_.in_delimiter = false;
        } else {
            return fail("Delimiter with value %u", data);
        }
        return true;
    default:
        return true;  // designators and strings do not change the caps
    }
}

bool Parser::add_usage(uint64_t count, const Usage& usage) {
    if (local_.in_delimiter) {
        if (local_.delimiter_taken)
            return true;
        local_.delimiter_taken = true;
    }
    if (!local_.has_first) {
        local_.has_first = true;
        local_.first = usage;
    }
    local_.entry_usages.push_back(count);
    return true;
}

// Turns a pending Usage Minimum and Maximum into one range entry. A bound without its
// partner, as sloppy descriptors have, counts as a single usage.
bool Parser::close_usage_range() {
    LocalState& l = local_;
    if (l.has_min && l.has_max) {
        uint32_t lo = l.min.value, hi = l.max.value;
        if (l.min.extended && l.max.extended) {
            if ((lo >> 16) != (hi >> 16))
                return fail("usage range 0x%08X..0x%08X spans usage pages", lo, hi);
        } else {
            lo &= 0xFFFF;
            hi &= 0xFFFF;
        }
        if (hi < lo)
            return fail("Usage Maximum 0x%X below Usage Minimum 0x%X", hi, lo);
        l.has_min = l.has_max = false;
        return add_usage(uint64_t{hi} - lo + 1, l.min);
    }
    if (l.has_min) {
        l.has_min = false;
        return add_usage(1, l.min);
    }
    if (l.has_max) {
        l.has_max = false;
        return add_usage(1, l.max);
    }
    return true;
}

bool Parser::add_field(ReportKind kind, uint32_t flags) {
    if (depth_ == 0)
        return fail("%s item outside any collection", kKindNames[kind]);
    const uint64_t bits = uint64_t{global_.report_size} * global_.report_count;
    if (bits > kMaxReportBits)
        return fail("Report Size %u times Report Count %u is more than %u bits",
                    global_.report_size, global_.report_count, kMaxReportBits);
    uint32_t& total = report_bits_[kind][global_.report_id];
    if (total + bits > kMaxReportBits)
        return fail("%s report %u is longer than %u bits", kKindNames[kind], global_.report_id,
                    kMaxReportBits);
    total += static_cast<uint32_t>(bits);
    if (bits > 0 && !(flags & kConstantFlag))
        count_caps(kind, flags);
    return true;
}

void Parser::count_caps(ReportKind kind, uint32_t flags) {
    KindCounts& c = counts_[kind];
    std::vector<uint64_t> entries = local_.entry_usages;
    if (entries.empty())
        entries.push_back(1);
    if (!(flags & kVariableFlag)) {
        c.button_caps += entries.size();
        for (uint64_t usages : entries)
            c.data_indices += usages;
        return;
    }
    const GlobalState& g = global_;
    const int64_t logical_max = g.logical_min < 0 ? int64_t{g.logical_max_signed}
                                                  : int64_t{g.logical_max_unsigned};
    const bool button = g.report_size == 1 && logical_max - g.logical_min == 1;
    uint64_t fields = g.report_count;
    for (uint64_t usages : entries) {
        if (fields == 0)
            break;
        const uint64_t taken = usages < fields ? usages : fields;
        (button ? c.button_caps : c.value_caps) += 1;
        c.data_indices += taken;
        fields -= taken;
    }
}

bool Parser::finish(HIDCaps* caps) {
    if (depth_ != 0)
        return fail("%zu collection(s) not closed at the end of the descriptor", depth_);
    if (local_.in_delimiter)
        return fail("delimiter set not closed at the end of the descriptor");
    if (collections_ == 0)
        return fail("no top-level collection");
    HIDCaps out{};
    out.Usage = top_usage_;
    out.UsagePage = top_usage_page_;
    uint16_t* lengths[kKinds] = {&out.InputReportByteLength, &out.OutputReportByteLength,
                                 &out.FeatureReportByteLength};
    uint16_t* caps_fields[kKinds][3] = {
        {&out.NumberInputButtonCaps, &out.NumberInputValueCaps, &out.NumberInputDataIndices},
        {&out.NumberOutputButtonCaps, &out.NumberOutputValueCaps, &out.NumberOutputDataIndices},
        {&out.NumberFeatureButtonCaps, &out.NumberFeatureValueCaps,
         &out.NumberFeatureDataIndices}};
    for (int kind = 0; kind < kKinds; ++kind) {
        uint32_t longest = 0;
        for (uint32_t bits : report_bits_[kind])
            longest = bits > longest ? bits : longest;
        *lengths[kind] = longest == 0 ? 0 : static_cast<uint16_t>((longest + 7) / 8 + 1);
        const KindCounts& c = counts_[kind];
        const uint64_t values[3] = {c.button_caps, c.value_caps, c.data_indices};
        for (int i = 0; i < 3; ++i) {
            if (values[i] > kMaxCount)
                return fail("more than %llu %s capabilities or data indices",
                            static_cast<unsigned long long>(kMaxCount), kKindNames[kind]);
            *caps_fields[kind][i] = static_cast<uint16_t>(values[i]);
        }
    }
    out.NumberLinkCollectionNodes = static_cast<uint16_t>(collections_);
    *caps = out;
    return true;
}

}  // namespace

bool hid_parse_report_descriptor(const unsigned char* desc, size_t len, HIDCaps* caps,
                                 std::string* error) {
    Parser parser(desc, len);
    HIDCaps parsed{};
    const bool ok = parser.run(&parsed);
    if (ok && caps != nullptr)
        *caps = parsed;
    if (!ok && error != nullptr)
        *error = parser.error();
    return ok;
}
