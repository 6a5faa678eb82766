#include <malloc.h>

#include "app/free_memory.hpp"

namespace halvix::app {

// glibc returns only the top of the main heap by itself; malloc_trim also releases the free pages
// inside every arena, where the sampler's and the shell's threads keep theirs.
void give_back_free_memory() { (void)malloc_trim(0); }

}  // namespace halvix::app
