/*
 * Hands the C runtime's unused heap memory back to Windows, ignoring a failure.
 */
#include <malloc.h>

#include "app/free_memory.hpp"

namespace halvix::app {

void give_back_free_memory() { (void)_heapmin(); }

}  // namespace halvix::app
