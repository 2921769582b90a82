// The pictures of one imported PDF document. They stay on disk while anything holds the deck (the
// presenter while it shows or stages it, an import result on its way to the presenter) and are
// removed when the last holder lets go, so a deck nobody took never outlives its import and a
// deck on air never loses its pages to another import.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

class PdfDeck {
public:
    PdfDeck() = default;
    ~PdfDeck();
    PdfDeck(const PdfDeck&) = delete;
    PdfDeck& operator=(const PdfDeck&) = delete;

    // The pictures in page order.
    const QStringList& pictures() const { return pictures_; }
    // Takes a written picture into the deck (the import, while it runs).
    void add(const QString& picture) { pictures_.append(picture); }

private:
    QStringList pictures_;
};

using PdfDeckPtr = std::shared_ptr<const PdfDeck>;
