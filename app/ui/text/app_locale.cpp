#include "ui/text/app_locale.h"

AppLocale& AppLocale::instance() {
    // Created on first use and never destroyed, like every object made at start-up.
    static AppLocale* locale = new AppLocale();
    return *locale;
}

QString AppLocale::normalise(const QString& code) {
    return code.toLower().startsWith(QLatin1String("fr")) ? QStringLiteral("fr") : QStringLiteral("en");
}

void AppLocale::set(const QString& code) {
    const QString next = normalise(code);
    if (next == code_) return;
    code_ = next;
    emit changed();
}
