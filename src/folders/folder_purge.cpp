#include "folders/folder_purge.h"

namespace brax {

// Not built yet.
void RunFolderPurge(Context&) {}

}  // namespace brax
