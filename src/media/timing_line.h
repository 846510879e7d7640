#pragma once

#include <QString>

#include <optional>

namespace reelhome {

// A subtitle file's cue timing line, taken apart. The pieces keep the
// digits as written (any script's decimal digits count).

struct SrtTiming {
    QString start;     // "H:MM:SS" or "HH:MM:SS"
    QString start_ms;  // three digits
    QString end;
    QString end_ms;
    QString settings;  // the rest of the line after the third digit
};

struct VttTiming {
    QString start;  // "[H]H:MM:SS.mmm" or "MM:SS.mmm"
    QString end;
    QString settings;
};

// Both expect a line whose surrounding whitespace is already removed and
// match it as a whole.
std::optional<SrtTiming> match_srt_timing(const QString& line);
std::optional<VttTiming> match_vtt_timing(const QString& line);

// The numeric value of a decimal digit of any script, or -1.
int unicode_digit_value(char32_t c);

}  // namespace reelhome
