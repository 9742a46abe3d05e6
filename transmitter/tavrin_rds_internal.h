// The frames of scrolling and of word wrap, built without sending them, so that a
// caller can also tell which part of a text found no room in the 12 frames.
#ifndef TAVRIN_TRANSMITTER_TAVRIN_RDS_INTERNAL_H
#define TAVRIN_TRANSMITTER_TAVRIN_RDS_INTERNAL_H

#include <cstddef>
#include <string>
#include <vector>

struct tavrin_rds_frames {
    std::vector<std::string> frames;  // each at most 8 characters, not yet filled up
    size_t rest;                      // the text from here on got no frame; its length if all did
};

// The text must not be null; the step must be at least 1.
tavrin_rds_frames tavrin_rds_scroll_frames(const char* text, int step);
tavrin_rds_frames tavrin_rds_wrap_frames(const char* text);

#endif
