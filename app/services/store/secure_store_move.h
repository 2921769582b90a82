// Moves what the private secrets file holds into a keyring: every entry is written and read back
// unchanged, and every key removed while the file was in use is removed from the keyring too.
// The file itself is left alone; after a move that succeeded the caller takes what was moved out
// of it (FileSecureBackend::takeOut).
#pragma once

#include "services/store/file_secure_backend.h"

#include <functional>
#include <memory>

struct SecureStoreMove {
    bool ok = false;
    int moved = 0;  // entries written and read back
    QString error;  // when !ok: the first failure (holds no secret)
    bool fileUnreadable = false;  // the file itself could not be read
    FileSecureBackend::Contents from;  // what the file held when its secrets were read for the move
};

// Runs one request after another on the calling thread; `done` is called once. The file is read
// at once; `to` is kept until the move ends.
void moveSecrets(const FileSecureBackend& from, std::shared_ptr<SecureStoreBackend> to,
                 std::function<void(const SecureStoreMove&)> done);
