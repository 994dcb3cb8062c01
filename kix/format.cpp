// Format recognition: ask the target vectors in turn what a file is and keep
// the best answer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libkix.h"

unsigned int _kix_archive_recognitions = 0;

const char *kix_format_string(enum kix_format format) {
  static const char *const names[] = {"unknown", "object", "archive", "core"};
  if (static_cast<unsigned int>(format) >= kix_type_end) return "invalid";
  return names[format];
}

namespace {

bool kix_read_p(const kix *akix) {
  return akix->direction == read_direction || akix->direction == both_direction;
}

bool valid_format(enum kix_format format) {
  return static_cast<unsigned int>(format) < kix_type_end;
}

}  // namespace

kix_boolean kix_preserve_save(kix *akix, struct kix_preserve *preserve) {
  preserve->tdata = akix->tdata.any;
  preserve->arch_info = akix->arch_info;
  preserve->flags = akix->flags;
  preserve->sections = akix->sections;
  preserve->section_last = akix->section_last;
  preserve->section_count = akix->section_count;
  preserve->section_htab = akix->section_htab;
  preserve->marker = kix_alloc(akix, 1);
  if (preserve->marker == nullptr) return false;
  // Later probes build their sections in a fresh table, so the saved one
  // stays as this check left it.
  if (!_kix_section_table_init(&akix->section_htab)) {
    akix->section_htab = preserve->section_htab;
    kix_release(akix, preserve->marker);
    preserve->marker = nullptr;
    return false;
  }
  return true;
}

void kix_preserve_restore(kix *akix, struct kix_preserve *preserve) {
  kix_hash_table_free(&akix->section_htab);
  akix->tdata.any = preserve->tdata;
  akix->arch_info = preserve->arch_info;
  akix->flags = preserve->flags;
  akix->section_htab = preserve->section_htab;
  akix->sections = preserve->sections;
  akix->section_last = preserve->section_last;
  akix->section_count = preserve->section_count;
  // Everything the later probes allocated goes back to the pool.
  kix_release(akix, preserve->marker);
  preserve->marker = nullptr;
}

void kix_preserve_finish(kix *, struct kix_preserve *preserve) {
  if (preserve->marker == nullptr) return;
  kix_hash_table_free(&preserve->section_htab);
  preserve->marker = nullptr;
}

namespace {

// A clean descriptor for the next probe: only the flags that describe how the
// file was opened survive.
void kix_reinit(kix *akix) {
  akix->flags &= KIX_FLAGS_SAVED;
  akix->tdata.any = nullptr;
  akix->arch_info = &kix_default_arch_struct;
  kix_section_list_clear(akix);
}

// The descriptor's state on entry, to go back to when recognition fails.
struct entry_state {
  const kix_target *xvec;
  void *tdata;
  flagword flags;
  const struct kix_arch_info *arch_info;
  unsigned int section_count;
};

// The bookkeeping of one recognition.
struct recognition {
  kix *akix;
  enum kix_format format;
  // Full matches from index 0, partial (archive) matches from index `entries`.
  kix_unique_ptr<const kix_target *[]> matching_vector;
  std::size_t entries = _kix_target_vector_entries;
  struct kix_preserve preserve {};
  int match_count = 0;
  int best_count = 0;
  int best_match = 256;  // worse than any vector's match priority
  std::size_t ar_match_index = _kix_target_vector_entries;
  const kix_target *right_targ = nullptr;
  const kix_target *ar_right_targ = nullptr;
  const kix_target *match_targ = nullptr;
};

const kix_target *default_vector() {
  return kix_default_vector[0];
}

bool seek_to_start(kix *akix) {
  return kix_seek(akix, 0, SEEK_SET) == 0;
}

// A successful archive check is only partial when the archive has no symbol
// map, or when its first object is not of the vector's kind.
bool is_partial_match(const recognition &r) {
  return r.format == kix_archive && (!r.akix->has_armap || kix_get_error() == kix_error_wrong_object_format);
}

void record_partial_match(recognition &r, const kix_target *target) {
  if (r.ar_right_targ != default_vector()) r.ar_right_targ = target;
  r.matching_vector[r.ar_match_index] = target;
  ++r.ar_match_index;
}

void record_full_match(recognition &r, const kix_target *temp) {
  r.matching_vector[r.match_count] = temp;
  ++r.match_count;
  if (temp->match_priority < r.best_match) {
    r.best_match = temp->match_priority;
    r.best_count = 1;
  } else {
    ++r.best_count;
  }
  r.right_targ = temp;
}

enum class probe_result { next, accepted, failed };

// Probes one vector on a clean descriptor.
probe_result probe(recognition &r, const kix_target *target) {
  kix *akix = r.akix;
  kix_reinit(akix);
  akix->xvec = target;
  if (!seek_to_start(akix)) return probe_result::failed;
  // A check that fails without saying why counts as a wrong format.
  kix_set_error(kix_error_wrong_format);
  const kix_target *temp = target->_kix_check_format[r.format](akix);
  if (temp == nullptr)
    return kix_get_error() == kix_error_wrong_format ? probe_result::next : probe_result::failed;

  kix_preserve_finish(akix, &r.preserve);
  if (is_partial_match(r)) {
    record_partial_match(r, target);
  } else {
    // The default vector wins at once; whoever wants another sets the target.
    if (temp == default_vector()) return probe_result::accepted;
    record_full_match(r, temp);
  }
  if (!kix_preserve_save(akix, &r.preserve)) return probe_result::failed;
  r.match_targ = temp;
  return probe_result::next;
}

bool skip_vector(const recognition &r, const kix_target *target, const kix_target *save_targ) {
  if (target == &binary_vec) return true;
  if (!r.akix->target_defaulted && target == save_targ) return true;
  return target->match_priority > r.best_match;
}

// With no full match, the partial matches are the candidates.
void take_partial_matches(recognition &r) {
  r.right_targ = r.ar_right_targ;
  if (r.right_targ != nullptr && r.right_targ == default_vector()) {
    r.match_count = 1;
    return;
  }
  r.match_count = static_cast<int>(r.ar_match_index - r.entries);
  if (r.match_count > 1)
    std::memmove(r.matching_vector.get(), r.matching_vector.get() + r.entries,
                 static_cast<std::size_t>(r.match_count) * sizeof(r.matching_vector[0]));
}

// Narrows several candidates down to one where the rules allow it.
void choose_among_candidates(recognition &r) {
  if (r.match_count <= 1) return;
  for (const kix_target *const *assoc = kix_associated_vector; *assoc != nullptr; ++assoc)
    for (int i = r.match_count - 1; i >= 0; --i)
      if (r.matching_vector[i] == *assoc && (*assoc)->match_priority <= r.best_match) {
        r.right_targ = *assoc;
        r.match_count = 1;
        return;
      }
  // Matches of different priorities remain: the first of the best wins.
  if (r.best_count != r.match_count) {
    for (int i = 0; i < r.match_count; ++i)
      if (r.matching_vector[i]->match_priority <= r.best_match) {
        r.right_targ = r.matching_vector[i];
        break;
      }
    r.match_count = 1;
  }
}

// Hands out the candidates' names in the match list itself; the caller frees
// the list.
char **candidate_names(recognition &r) {
  char **names = static_cast<char **>(static_cast<void *>(r.matching_vector.get()));
  for (int i = 0; i < r.match_count; ++i) {
    const kix_target *t = r.matching_vector[i];
    names[i] = const_cast<char *>(t->name);
  }
  names[r.match_count] = nullptr;
  r.matching_vector.release();
  return names;
}

kix_boolean accept(recognition &r) {
  if (r.akix->direction == both_direction) r.akix->output_has_begun = 1;
  return true;
}

// Back to the descriptor as it came in: the vector, format and state of the
// call's start; what the probes allocated stays in the pool until close.
kix_boolean fail(recognition &r, const entry_state &entry) {
  kix *akix = r.akix;
  akix->format = kix_unknown;
  akix->xvec = entry.xvec;
  if (r.preserve.marker != nullptr) kix_preserve_restore(akix, &r.preserve);
  akix->tdata.any = entry.tdata;
  akix->flags = entry.flags;
  akix->arch_info = entry.arch_info;
  if (entry.section_count == 0) kix_section_list_clear(akix);
  return false;
}

}  // namespace

namespace {

kix_boolean scan_vectors(recognition &r, const entry_state &entry, const kix_target *save_targ,
                         char ***matching);

// Messages of a scan run on trial; one that reported any is run again for
// real.
int trial_messages = 0;
void count_message(const char *, ...) {
  ++trial_messages;
}

kix_boolean scan_on_trial(recognition &r, const entry_state &entry, const kix_target *save_targ,
                          kix_scan_outcome *outcome) {
  const int outer_messages = trial_messages;
  trial_messages = 0;
  kix_error_handler_type handler = kix_set_error_handler(count_message);
  const kix_boolean ok = scan_vectors(r, entry, save_targ, nullptr);
  kix_set_error_handler(handler);
  if (trial_messages != 0) {
    outcome->state = kix_scan_redo;
  } else {
    outcome->state = kix_scan_known;
    outcome->matched = ok;
    outcome->xvec = ok ? r.akix->xvec : nullptr;
    outcome->error = kix_get_error();
  }
  trial_messages += outer_messages;
  return ok;
}

kix_boolean check_format(kix *akix, enum kix_format format, char ***matching, kix_scan_outcome *outcome) {
  if (matching != nullptr) *matching = nullptr;
  if (!kix_read_p(akix) || !valid_format(format)) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (akix->format != kix_unknown) return akix->format == format;

  if (format == kix_archive) ++_kix_archive_recognitions;
  recognition r;
  r.akix = akix;
  r.format = format;
  // The list is kept even when the caller wants no names, so that the choice
  // among candidates does not depend on whether names were asked for.
  r.matching_vector.reset(
      static_cast<const kix_target **>(kix_malloc2(2 * r.entries, sizeof(const kix_target *))));
  if (r.matching_vector == nullptr) return false;

  entry_state entry{.xvec = akix->xvec,
                    .tdata = akix->tdata.any,
                    .flags = akix->flags,
                    .arch_info = akix->arch_info,
                    .section_count = akix->section_count};
  akix->format = format;
  const kix_target *save_targ = akix->xvec;

  // A named target is asked first, on the descriptor as it stands.
  if (!akix->target_defaulted) {
    if (!seek_to_start(akix)) return fail(r, entry);
    // A caller that may reuse the scan needs to know whether the target
    // refused the file as the wrong format, as a probe of it in the scan
    // would; a check that succeeds leaves the error as it found it.
    const kix_error_type error_before = kix_get_error();
    if (outcome) kix_set_error(kix_error_wrong_format);
    if (akix->xvec->_kix_check_format[format](akix) != nullptr) {
      if (outcome && kix_get_error() == kix_error_wrong_format) kix_set_error(error_before);
      return accept(r);
    }
    // A target that cannot hold archives (binary) must not let another
    // vector claim the file as an archive.
    if (format == kix_archive && save_targ == &binary_vec) {
      kix_set_error(kix_error_file_not_recognized);
      return fail(r, entry);
    }
    if (outcome && kix_get_error() == kix_error_wrong_format) {
      if (outcome->state == kix_scan_known && outcome->xvec != save_targ) {
        outcome->reused = true;
        return fail(r, entry);
      }
      if (outcome->state == kix_scan_unknown) return scan_on_trial(r, entry, save_targ, outcome);
    }
  }
  return scan_vectors(r, entry, save_targ, matching);
}

// Probes every vector in turn and settles on the best match.
kix_boolean scan_vectors(recognition &r, const entry_state &entry, const kix_target *save_targ,
                         char ***matching) {
  kix *akix = r.akix;
  const enum kix_format format = r.format;
  for (const kix_target *const *target = kix_target_vector; *target != nullptr; ++target) {
    if (skip_vector(r, *target, save_targ)) continue;
    probe_result result = probe(r, *target);
    if (result == probe_result::accepted) return accept(r);
    if (result == probe_result::failed) return fail(r, entry);
  }

  if (r.best_count == 1) r.match_count = 1;
  if (r.match_count == 0) take_partial_matches(r);
  choose_among_candidates(r);

  if (r.preserve.marker != nullptr) kix_preserve_restore(akix, &r.preserve);

  if (r.match_count == 1) {
    akix->xvec = r.right_targ;
    if (r.match_targ != r.right_targ) {
      // A later probe replaced the winner's results: build them again.
      kix_reinit(akix);
      if (!seek_to_start(akix)) return fail(r, entry);
      kix_set_error(kix_error_wrong_format);
      if (r.right_targ->_kix_check_format[format](akix) == nullptr) {
        // The winner accepted the file once; refusing it now is an internal
        // inconsistency, and the descriptor has no format data to offer.
        KIX_FAIL();
        return fail(r, entry);
      }
    }
    return accept(r);
  }

  if (r.match_count == 0) {
    kix_set_error(kix_error_file_not_recognized);
    return fail(r, entry);
  }

  kix_set_error(kix_error_file_ambiguously_recognized);
  if (matching != nullptr) *matching = candidate_names(r);
  return fail(r, entry);
}

}  // namespace

kix_boolean kix_check_format_matches(kix *akix, enum kix_format format, char ***matching) {
  return check_format(akix, format, matching, nullptr);
}

kix_boolean _kix_check_format_reusing(kix *akix, enum kix_format format, kix_scan_outcome *outcome) {
  outcome->reused = false;
  return check_format(akix, format, nullptr, outcome);
}

kix_boolean kix_check_format(kix *akix, enum kix_format format) {
  return kix_check_format_matches(akix, format, nullptr);
}

kix_boolean kix_set_format(kix *akix, enum kix_format format) {
  if (kix_read_p(akix) || !valid_format(format)) {
    kix_set_error(kix_error_invalid_operation);
    return false;
  }
  if (akix->format != kix_unknown) return akix->format == format;
  akix->format = format;
  if (!akix->xvec->_kix_set_format[format](akix)) {
    akix->format = kix_unknown;
    return false;
  }
  return true;
}
