/*
 * Appends text and numbers to one fixed buffer and returns the line for chaining; whatever goes
 * past 511 characters is cut silently, and the text stays terminated after each append.
 */
#include "crash/report_line.h"

ReportLine& ReportLine::text(const char* value) {
    if (value == nullptr) {
        return *this;
    }
    while (*value != '\0' && length_ + 1 < kCapacityBytes) {
        buffer_[length_++] = *value++;
    }
    buffer_[length_] = '\0';
    return *this;
}

ReportLine& ReportLine::digits(uint64_t value, unsigned base, int minDigits) {
    char reversed[64] = {};
    int count = 0;
    // Remainders come lowest digit first, so 0x1f is gathered as 'f', '1' and copied out backwards
    // below; testing after the step lets zero yield one digit.
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        reversed[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && count < 64);
    while (count < minDigits && count < 64) {
        reversed[count++] = '0';
    }
    while (count > 0 && length_ + 1 < kCapacityBytes) {
        buffer_[length_++] = reversed[--count];
    }
    buffer_[length_] = '\0';
    return *this;
}

ReportLine& ReportLine::hex(uint64_t value, int minDigits) {
    return digits(value, 16, minDigits);
}

ReportLine& ReportLine::address(uint64_t value) {
    return text("0x").hex(value);
}

ReportLine& ReportLine::decimal(uint64_t value, int minDigits) {
    return digits(value, 10, minDigits);
}
