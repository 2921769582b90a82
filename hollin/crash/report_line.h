// One line of the crash report, built without allocation or locale-dependent formatting so
// that it can be used inside a signal handler.
#pragma once

#include <cstddef>
#include <cstdint>

class ReportLine {
public:
    static constexpr size_t kCapacityBytes = 512;

    ReportLine& text(const char* value);
    // Lowercase hexadecimal, zero-padded to at least minDigits digits, without a prefix.
    ReportLine& hex(uint64_t value, int minDigits = 1);
    // "0x" and the value in hexadecimal.
    ReportLine& address(uint64_t value);
    // Decimal, zero-padded to at least minDigits digits.
    ReportLine& decimal(uint64_t value, int minDigits = 1);

    const char* c_str() const { return buffer_; }
    size_t size() const { return length_; }

private:
    ReportLine& digits(uint64_t value, unsigned base, int minDigits);

    char buffer_[kCapacityBytes] = {};
    size_t length_ = 0;
};
