/* GLib keeps the names of its quarks in an array that it grows by whole blocks;
 * the block it replaces is never freed (lookups read the array without a lock).
 * The first block is allocated by GLib's library constructor, and a program
 * that loads GStreamer makes enough quarks to replace it, so the leak check at
 * exit reports that block, with a stack that ends at g_malloc (GLib has no
 * frame pointers). Linked into the studios' preload library and into the test
 * programs that load GStreamer themselves. While the first block is still
 * GLib's current one (this constructor runs after GLib's, since its program or
 * library links GLib), it is found among GLib's own variables and marked as
 * not a leak: one block, identified by its size and its contents, and nothing
 * else GLib allocates. */
#define _GNU_SOURCE
#include <glib.h>
#include <link.h>
#include <sanitizer/lsan_interface.h>
#include <stdint.h>
#include <string.h>

/* The sanitizer allocator's queries (GCC installs no header for them). */
int __sanitizer_get_ownership(const volatile void* p);
size_t __sanitizer_get_allocated_size(const volatile void* p);

enum { kQuarkBlockEntries = 2048 }; /* GLib's QUARK_BLOCK_SIZE */

struct quark_search {
  guint count; /* quarks made so far, the unused quark 0 included */
  void* block;
};

/* The block holds no name at 0 and then the name of every quark made so far. */
static int is_first_quark_block(uintptr_t word, guint count) {
  void* p = (void*)word;
  if (!p || !__sanitizer_get_ownership(p)) return 0;
  if (__sanitizer_get_allocated_size(p) != kQuarkBlockEntries * sizeof(gchar*)) return 0;
  gchar** names = p;
  if (names[0] != NULL) return 0;
  for (guint q = 1; q < count; ++q)
    if (names[q] != g_quark_to_string(q)) return 0;
  return 1;
}

static int search_glib_data(struct dl_phdr_info* info, size_t size, void* data) {
  (void)size;
  struct quark_search* search = data;
  if (!info->dlpi_name || !strstr(info->dlpi_name, "/libglib-2.0.so")) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)* ph = &info->dlpi_phdr[i];
    if (ph->p_type != PT_LOAD || !(ph->p_flags & PF_W)) continue;
    const uintptr_t begin = (info->dlpi_addr + ph->p_vaddr + sizeof(void*) - 1) & ~(uintptr_t)(sizeof(void*) - 1);
    const uintptr_t end = info->dlpi_addr + ph->p_vaddr + ph->p_memsz;
    for (uintptr_t at = begin; at + sizeof(void*) <= end; at += sizeof(void*)) {
      const uintptr_t word = *(const uintptr_t*)at;
      if (is_first_quark_block(word, search->count)) {
        search->block = (void*)word;
        return 1;
      }
    }
  }
  return 1;
}

__attribute__((constructor)) static void spare_glib_first_quark_block(void) {
  /* A quark of our own tells how many there are (and is the last name in the block). */
  const GQuark probe = g_quark_from_static_string("sorvi-test-quark-block-probe");
  if (probe + 1 > kQuarkBlockEntries) return; /* already replaced: the leak check reports it */
  struct quark_search search = {probe + 1, NULL};
  dl_iterate_phdr(search_glib_data, &search);
  if (search.block) __lsan_ignore_object(search.block);
}
