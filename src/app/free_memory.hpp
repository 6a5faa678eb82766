// The heap space that the C runtime's allocator holds free, handed back to the system.
#pragma once

namespace halvix::app {

void give_back_free_memory();

}  // namespace halvix::app
