// Open-addressing hash tables of untyped element pointers with double
// hashing; removed elements leave a deleted mark so probe chains stay whole.
#ifndef HASHTAB_H
#define HASHTAB_H

#include <cstddef>

typedef unsigned int hashval_t;

// Hash of an element.
typedef hashval_t (*htab_hash)(const void *);
// Is the stored element (first) equal to the searched one (second)?
typedef int (*htab_eq)(const void *, const void *);
// Called on an element when it leaves the table.
typedef void (*htab_del)(void *);
// Traversal callback: slot and user data; 0 stops the walk.
typedef int (*htab_trav)(void **, void *);
// Allocators: (count, size) -> zeroed block, and the matching free.
typedef void *(*htab_alloc)(std::size_t, std::size_t);
typedef void (*htab_free)(void *);
typedef void *(*htab_alloc_with_arg)(void *, std::size_t, std::size_t);
typedef void (*htab_free_with_arg)(void *, void *);

#define HTAB_EMPTY_ENTRY ((void *)0)
#define HTAB_DELETED_ENTRY ((void *)1)

struct htab {
  htab_hash hash_f;
  htab_eq eq_f;
  htab_del del_f;
  void **entries;
  std::size_t size;
  std::size_t n_elements;  // slots that are not empty (live and deleted)
  std::size_t n_deleted;
  unsigned int searches;
  unsigned int collisions;
  htab_alloc alloc_f;
  htab_free free_f;
  void *alloc_arg;
  htab_alloc_with_arg alloc_with_arg_f;
  htab_free_with_arg free_with_arg_f;
  unsigned int size_prime_index;
};

typedef struct htab *htab_t;

enum insert_option { NO_INSERT = 0, INSERT = 1 };

htab_t htab_create_typed_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f,
                               htab_alloc alloc_tab_f, htab_alloc alloc_f, htab_free free_f);
htab_t htab_create_alloc(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f, htab_alloc alloc_f,
                         htab_free free_f);
htab_t htab_create_alloc_ex(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f, void *alloc_arg,
                            htab_alloc_with_arg alloc_f, htab_free_with_arg free_f);
// With xcalloc and free: never none.
htab_t htab_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
// With calloc and free: none on failure.
htab_t htab_try_create(std::size_t size, htab_hash hash_f, htab_eq eq_f, htab_del del_f);
void htab_set_functions_ex(htab_t htab, htab_hash hash_f, htab_eq eq_f, htab_del del_f, void *alloc_arg,
                           htab_alloc_with_arg alloc_f, htab_free_with_arg free_f);

void htab_delete(htab_t htab);
void htab_empty(htab_t htab);

void *htab_find(htab_t htab, const void *element);
void *htab_find_with_hash(htab_t htab, const void *element, hashval_t hash);
void **htab_find_slot(htab_t htab, const void *element, enum insert_option insert);
void **htab_find_slot_with_hash(htab_t htab, const void *element, hashval_t hash, enum insert_option insert);
void htab_remove_elt(htab_t htab, const void *element);
void htab_remove_elt_with_hash(htab_t htab, const void *element, hashval_t hash);
void htab_clear_slot(htab_t htab, void **slot);

void htab_traverse(htab_t htab, htab_trav callback, void *info);
void htab_traverse_noresize(htab_t htab, htab_trav callback, void *info);

std::size_t htab_size(htab_t htab);
std::size_t htab_elements(htab_t htab);
double htab_collisions(htab_t htab);

// Default functions for tables whose elements are the pointers themselves.
extern htab_hash htab_hash_pointer;
extern htab_eq htab_eq_pointer;

hashval_t htab_hash_string(const void *s);
hashval_t iterative_hash(const void *k, std::size_t length, hashval_t initval);
// Combines a hash value into another.
#define iterative_hash_object(OB, INIT) iterative_hash(&OB, sizeof(OB), INIT)

#endif
