#include "cli/console.h"

namespace rozovuv::cli {

void useUtf8Console() {}

} // namespace rozovuv::cli
