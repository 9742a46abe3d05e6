// The console log: one line per event on standard error, "tavrin: " first, flushed at
// once so that the log keeps pace with what the user sees.
#ifndef TAVRIN_APP_LOG_H
#define TAVRIN_APP_LOG_H

// `fmt` ends with the line's newline.
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

#endif
