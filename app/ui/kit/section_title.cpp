/*
 * Builds a heading row. The text is looked up before it is upper-cased, and the label takes the
 * spare width, which pushes a trailing control to the right edge.
 */
#include "ui/kit/section_title.h"

#include "ui/text/strings.h"

#include <QHBoxLayout>
#include <QLabel>

SectionTitle::SectionTitle(const QString& english, QWidget* trailing, QWidget* parent)
    : QWidget(parent), label_(new QLabel(t(english).toUpper(), this)) {
    label_->setProperty("role", QStringLiteral("sectionTitle"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 10);
    row->addWidget(label_, 1);
    if (trailing) row->addWidget(trailing);
}

QString SectionTitle::shownText() const { return label_->text(); }
