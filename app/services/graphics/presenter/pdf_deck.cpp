/*
 * The destructor deletes the pictures through the page folder's own removal.
 */
#include "services/graphics/presenter/pdf_deck.h"

#include "services/graphics/presenter/pdf_page_folder.h"

PdfDeck::~PdfDeck() { pdf_page_folder::removeFiles(pictures_); }
