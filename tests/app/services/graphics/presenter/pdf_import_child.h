// The child process of the PDF page-folder tests: the graphics test program started with
// kPdfImportChildMode as its first argument imports a one-page document, prints "PAGE=<path>"
// and, by FENNIX_CHILD_END, ends at once the way a crash ends a process ("crash": nothing of
// its own is cleaned up), holds the page until its input closes ("wait"), or ends normally.
#pragma once

inline constexpr char kPdfImportChildMode[] = "--pdf-import-child";

// Runs the child; its exit code.
int pdfImportChild();
