// Linked into every shared module of the AddressSanitizer trees (pellix_align_module_tls): the
// module's thread-local block then has an alignment of 64, and the C library places a block of
// that alignment itself, on a multiple of 64. The sanitizer runtime of the compilers in use reads
// the 16 bytes before a dynamically allocated block that starts 16 bytes into a page as the
// bounds of that block; the allocator keeps its chunk header there, and the leak check at exit
// then scans from a stack-trace number as an address and faults.
namespace {
[[gnu::used]] alignas(64) thread_local char tlsBlockAlignment;
}
