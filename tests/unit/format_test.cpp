// Format recognition over a list of fake vectors whose checks accept or
// refuse as each case says: priorities, the default vector, partial archive
// matches, ambiguity, named targets, and the descriptor's state afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "libkix.h"

namespace {

// Scripts the answer of fake_check. The check ignores which kind of file is asked for, so the
// partial values gain their meaning from cases that ask for kix_archive.
enum class how {
  refuse,               // "File in wrong format"
  truncated,            // fails with another error
  accept,               // an object (or an archive with a map)
  accept_once,          // accepts the first time only
  partial,              // an archive without a map
  partial_wrong_object  // an archive with a map whose first object is foreign
};

// A fake vector; the record starts with its kix_target so that a check can
// find its fake from the descriptor's vector.
struct fake {
  // Must stay the first member: fake_of casts a pointer to it into a pointer to the whole record.
  kix_target vec;
  how behaviour;
  // Counts successful checks. accept_once reads it to refuse the second time, and install resets
  // it to zero.
  int accepted;
};

// Names of the probed fakes in order, separated by spaces. "a b c b" means that b was checked a
// second time after c.
std::string probe_log;

// Valid only while the descriptor's vector is the vec of a fake; with a real vector such as
// binary_vec the cast would reach past the object. Dropping const is allowed because the fakes are
// stored in a non-const vector.
fake *fake_of(kix *akix) {
  return reinterpret_cast<fake *>(const_cast<kix_target *>(akix->xvec));
}

// A successful check leaves what a real one would: a section, format data
// and a file flag.
void leave_traces(kix *akix, fake *f) {
  // The section carries the vector's name, so the sections left at the end tell whose results
  // survived.
  kix_make_section(akix, f->vec.name);
  akix->tdata.any = f;
  akix->flags |= HAS_SYMS;
}

// Finds its own script through akix->xvec, so recognition must have set that to the vector being
// tried. The probe is logged before the verdict, which makes refusals count as well.
const kix_target *fake_check(kix *akix) {
  fake *f = fake_of(akix);
  probe_log += std::string(probe_log.empty() ? "" : " ") + f->vec.name;
  switch (f->behaviour) {
    case how::refuse:
      // A refusing check dirties the descriptor on purpose, so that the tests can see whether
      // recognition undoes what a failed probe did.
      kix_make_section(akix, "junk");
      akix->flags |= HAS_RELOC;
      kix_set_error(kix_error_wrong_format);
      return nullptr;
    case how::truncated:
      kix_set_error(kix_error_file_truncated);
      return nullptr;
    case how::accept_once:
      // The first call finds 0 and goes on to the increment below. A repeated check finds 1 and
      // refuses, which is how a chosen vector can fail when it is run again.
      if (f->accepted > 0) {
        kix_set_error(kix_error_wrong_format);
        return nullptr;
      }
      break;
    case how::partial:
      akix->has_armap = 0;
      break;
    case how::partial_wrong_object:
      akix->has_armap = 1;
      // A success that still leaves an error set: the vector is returned, and the error tells that
      // the archive's first object is foreign.
      kix_set_error(kix_error_wrong_object_format);
      break;
    case how::accept:
      akix->has_armap = 1;
      break;
  }
  // Refusals have returned by now, so just the accepting behaviours are counted and leave traces.
  ++f->accepted;
  leave_traces(akix, f);
  return &f->vec;
}

struct fake_spec {
  const char *name;
  // A lower number is a better match. With a at 2, b at 1 and c at 2, b wins and c is not even
  // probed, because it could not beat b.
  unsigned char priority;
  how behaviour;
};

// One "file:line" entry for each assertion reported. It is global because the assert handler is a
// plain function and cannot reach the fixture.
std::string assertion_reports;
void record_assertion(const char *, const char *, const char *file, int line) {
  assertion_reports += std::string(file) + ":" + std::to_string(line) + "\n";
}

// Swaps the process-wide vector list, default vector and assert handler for its own, and puts them
// back in TearDown so that other tests see the real ones.
class Recognition : public testing::Test {
 protected:
  void SetUp() override {
    // Keeps the run independent of the environment it is started from.
    unsetenv("ZORTARGET");
    // The old values are saved before the first assertion, because gtest calls TearDown even when
    // SetUp fails and would otherwise restore nulls.
    saved_list_ = kix_target_vector;
    saved_default_ = kix_default_vector[0];
    saved_assert_ = kix_set_assert_handler(record_assertion);
    char path[] = "/tmp/format_testXXXXXX";
    // mkstemp fills in the template, so path_ can be set only after this call.
    int fd = mkstemp(path);
    ASSERT_NE(fd, -1);
    ASSERT_EQ(write(fd, "some bytes", 10), 10);
    close(fd);
    path_ = path;
    probe_log.clear();
    assertion_reports.clear();
  }
  void TearDown() override {
    // Closing comes first, while the fakes and their list are still in place, because the
    // descriptor's vector points to one of them. A test that closes the descriptor itself must set
    // akix_ to null to avoid a second close.
    if (akix_ != nullptr) kix_close(akix_);
    kix_target_vector = saved_list_;
    kix_default_vector[0] = saved_default_;
    kix_set_assert_handler(saved_assert_);
    unlink(path_.c_str());
  }

  // Installs the fakes as the list of vectors; the fake named DEFAULT (if
  // any) becomes the default vector.
  void install(const std::vector<fake_spec> &specs, const char *default_name) {
    // Sized once before addresses are taken: list_ and the default vector point into fakes_, and
    // growing it later would leave them dangling.
    fakes_.assign(specs.size(), fake{});
    list_.clear();
    // Cleared first, so that a case naming no default does not inherit one from the case before.
    kix_default_vector[0] = nullptr;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      fake &f = fakes_[i];
      f.vec = generic_target();
      f.vec.name = specs[i].name;
      f.vec.match_priority = specs[i].priority;
      // Both hooks simply succeed, so sections can be made and descriptors closed without any
      // format data behind the vector.
      f.vec._new_section_hook = kix_true;
      f.vec._close_and_cleanup = kix_true;
      // The same check serves every kind from kix_object up to kix_type_end. The slot for
      // kix_unknown keeps what generic_target gave it.
      for (int k = kix_object; k < kix_type_end; ++k) f.vec._kix_check_format[k] = fake_check;
      f.behaviour = specs[i].behaviour;
      // The order of the specs becomes the order of the search, which the expected probes rely on.
      list_.push_back(&f.vec);
      if (default_name != nullptr && std::string(default_name) == specs[i].name)
        kix_default_vector[0] = &f.vec;
    }
    // The null ends the list. data() is taken after this last push_back, since growth may move the
    // array.
    list_.push_back(nullptr);
    kix_target_vector = list_.data();
  }

  // Keeps the descriptor in akix_ so that TearDown closes it even if the test stops early. A null
  // target leaves the choice to recognition.
  kix *open(const char *target) {
    akix_ = kix_openr(path_.c_str(), target);
    return akix_;
  }

  static std::vector<std::string> section_names(kix *akix) {
    std::vector<std::string> names;
    for (asection *s = akix->sections; s != nullptr; s = s->next) names.push_back(s->name);
    return names;
  }

  std::string path_;
  kix *akix_ = nullptr;
  std::vector<fake> fakes_;
  std::vector<const kix_target *> list_;
  // These three hold the replaced globals between SetUp and TearDown.
  const kix_target *const *saved_list_ = nullptr;
  const kix_target *saved_default_ = nullptr;
  kix_assert_handler_type saved_assert_ = nullptr;
};

struct recognition_case {
  const char *title;
  std::vector<fake_spec> vectors;
  // The default vector is taken as soon as its check accepts: with a, d and b all accepting, the
  // probes stop at "a d". Among map-less archives it wins as well, though only after the whole
  // list was tried.
  const char *default_name;
  // A named target is probed first. If it accepts, the search ends there; if it refuses, the list
  // is tried without probing it twice, as in "n a b".
  const char *named;  // the target given at open, or none
  kix_format format;
  const char *winner;  // none: recognition fails
  // Compared only when no winner is expected; in the other rows it is a filler.
  kix_error_type error;
  // A name at the end that appeared before is a repeated check. In "a b c b" the last probe was c,
  // so b runs again to rebuild its results. In "a b" the winner was probed last and needs no
  // second run.
  const char *probes;
  // Holds the equal best matches in list order. A vector that refused, like x between b and c, is
  // not among them.
  std::vector<std::string> candidates;  // names handed out on ambiguity
};

// Built on the first call and returned by reference, so the specs and their names stay valid while
// a row is in use. One title also steers the test: the words "second check" mark the row that
// expects an assertion.
const std::vector<recognition_case> &recognition_cases() {
  static const std::vector<recognition_case> cases = {
      {"no vector accepts",
       {{"a", 1, how::refuse}, {"b", 2, how::refuse}},
       nullptr,
       nullptr,
       kix_object,
       nullptr,
       kix_error_file_not_recognized,
       "a b",
       {}},
      {"the default vector is taken at once",
       {{"a", 2, how::accept}, {"d", 1, how::accept}, {"b", 1, how::accept}},
       "d",
       nullptr,
       kix_object,
       "d",
       kix_error_no_error,
       "a d",
       {}},
      {"a better priority wins and worse vectors are skipped",
       {{"a", 2, how::accept}, {"b", 1, how::accept}, {"c", 2, how::accept}},
       nullptr,
       nullptr,
       kix_object,
       "b",
       kix_error_no_error,
       "a b",
       {}},
      {"the first of the best wins when priorities differ, and its check runs again",
       {{"a", 2, how::accept}, {"b", 1, how::accept}, {"c", 1, how::accept}},
       nullptr,
       nullptr,
       kix_object,
       "b",
       kix_error_no_error,
       "a b c b",
       {}},
      {"equal best matches are ambiguous",
       {{"b", 1, how::accept}, {"x", 1, how::refuse}, {"c", 1, how::accept}},
       nullptr,
       nullptr,
       kix_object,
       nullptr,
       kix_error_file_ambiguously_recognized,
       "b x c",
       {"b", "c"}},
      {"another error ends the search",
       {{"a", 1, how::refuse}, {"t", 1, how::truncated}, {"c", 1, how::accept}},
       nullptr,
       nullptr,
       kix_object,
       nullptr,
       kix_error_file_truncated,
       "a t",
       {}},
      {"a named target that accepts is not second-guessed",
       {{"a", 0, how::accept}, {"n", 2, how::accept}},
       nullptr,
       "n",
       kix_object,
       "n",
       kix_error_no_error,
       "n",
       {}},
      {"a named target that refuses does not stop the search",
       {{"a", 1, how::refuse}, {"n", 1, how::refuse}, {"b", 2, how::accept}},
       nullptr,
       "n",
       kix_object,
       "b",
       kix_error_no_error,
       "n a b",
       {}},
      {"a map-less archive of the default vector wins over other partial matches",
       {{"x", 1, how::partial}, {"d", 1, how::partial}, {"y", 1, how::partial}},
       "d",
       nullptr,
       kix_archive,
       "d",
       kix_error_no_error,
       "x d y d",
       {}},
      {"without the default vector the first partial match wins",
       {{"x", 1, how::partial}, {"y", 1, how::partial}},
       nullptr,
       nullptr,
       kix_archive,
       "x",
       kix_error_no_error,
       "x y x",
       {}},
      {"a full archive match beats partial ones",
       {{"x", 1, how::partial}, {"w", 1, how::partial_wrong_object}, {"f", 2, how::accept}},
       nullptr,
       nullptr,
       kix_archive,
       "f",
       kix_error_no_error,
       "x w f",
       {}},
      {"a chosen vector that refuses on its second check fails recognition",
       {{"a", 2, how::accept}, {"b", 1, how::accept_once}, {"c", 1, how::accept}},
       nullptr,
       nullptr,
       kix_object,
       nullptr,
       kix_error_wrong_format,
       "a b c b",
       {}},
  };
  return cases;
}

TEST_F(Recognition, CasesFromTheTable) {
  for (const recognition_case &c : recognition_cases()) {
    SCOPED_TRACE(c.title);
    install(c.vectors, c.default_name);
    probe_log.clear();
    assertion_reports.clear();
    kix *akix = open(c.named);
    ASSERT_NE(akix, nullptr);
    akix->flags |= KIX_DECOMPRESS;
    // Remembered because a failed search has to put back the vector the descriptor came with,
    // whichever was probed last.
    const kix_target *entry_vec = akix->xvec;
    // Starts as a non-null pointer that must not be freed, so a call that forgot to write the list
    // would be noticed.
    char **matching = reinterpret_cast<char **>(&akix);  // must be cleared
    // Clears what the previous row left, so an error seen below comes from this call.
    kix_set_error(kix_error_no_error);
    kix_boolean ok = kix_check_format_matches(akix, c.format, &matching);

    EXPECT_EQ(probe_log, c.probes);
    // Flags that say how the file was opened survive every probe.
    EXPECT_NE(akix->flags & KIX_DECOMPRESS, 0u);
    if (c.winner != nullptr) {
      EXPECT_TRUE(ok);
      EXPECT_STREQ(akix->xvec->name, c.winner);
      EXPECT_EQ(akix->format, c.format);
      // Only the winner's results are left on the descriptor.
      EXPECT_EQ(section_names(akix), std::vector<std::string>{c.winner});
      ASSERT_NE(akix->tdata.any, nullptr);
      EXPECT_STREQ(static_cast<fake *>(akix->tdata.any)->vec.name, c.winner);
      // HAS_RELOC is set by refusing fakes alone, so finding it would mean that a failed probe was
      // not undone.
      EXPECT_EQ(akix->flags & HAS_RELOC, 0u);
      // The lookup by name has to agree with the section list walked above, for the winner and for
      // discarded sections alike.
      EXPECT_NE(kix_get_section_by_name(akix, c.winner), nullptr);
      EXPECT_EQ(kix_get_section_by_name(akix, "junk"), nullptr);
      EXPECT_EQ(matching, nullptr);
      EXPECT_EQ(assertion_reports, "");
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(kix_get_error(), c.error);
      EXPECT_EQ(akix->format, kix_unknown);
      EXPECT_EQ(akix->xvec, entry_vec);
      // A failed recognition leaves nothing of any probe behind.
      EXPECT_EQ(akix->sections, nullptr);
      EXPECT_EQ(akix->section_count, 0u);
      EXPECT_EQ(akix->tdata.any, nullptr);
      EXPECT_EQ(akix->flags & HAS_SYMS, 0u);
      std::vector<std::string> names;
      if (matching != nullptr)
        for (char **n = matching; *n != nullptr; ++n) names.push_back(*n);
      // The caller owns the array and frees it in one call, not name by name. It may be null,
      // which free accepts.
      std::free(matching);
      EXPECT_EQ(names, c.candidates);
    }
    // Matches the title of the one row whose chosen vector refuses when run again. Rewording that
    // title would break the expectation below.
    bool rerun_failed = std::string(c.title).find("second check") != std::string::npos;
    EXPECT_EQ(!assertion_reports.empty(), rerun_failed);
    // Closed before the next row, because install replaces the fakes that this descriptor's vector
    // points into. The null afterwards keeps TearDown from closing it again.
    kix_close(akix);
    akix_ = nullptr;
  }
}

TEST_F(Recognition, AmbiguityIsReportedWithoutAListToo) {
  install({{"b", 1, how::accept}, {"c", 1, how::accept}}, nullptr);
  kix *akix = open(nullptr);
  ASSERT_NE(akix, nullptr);
  // This variant takes no list argument, and an ambiguous file must still end in the same error.
  EXPECT_FALSE(kix_check_format(akix, kix_object));
  EXPECT_EQ(kix_get_error(), kix_error_file_ambiguously_recognized);
}

TEST_F(Recognition, ARecognisedDescriptorIsNotProbedAgain) {
  install({{"a", 1, how::accept}}, "a");
  kix *akix = open(nullptr);
  ASSERT_NE(akix, nullptr);
  ASSERT_TRUE(kix_check_format(akix, kix_object));
  // The first recognition filled the log, so it is emptied to show that the next two calls answer
  // from the stored format: true for the same kind, false for another.
  probe_log.clear();
  EXPECT_TRUE(kix_check_format(akix, kix_object));
  EXPECT_FALSE(kix_check_format(akix, kix_archive));
  EXPECT_EQ(probe_log, "");
}

TEST_F(Recognition, ANamedBinaryTargetHoldsNoArchives) {
  install({{"a", 1, how::partial}}, nullptr);
  list_.insert(list_.begin(), &binary_vec);
  // The insert may have moved the array, so the pointer installed earlier has to be refreshed.
  kix_target_vector = list_.data();
  kix *akix = open("binary");
  ASSERT_NE(akix, nullptr);
  // The fake would accept the file, yet it is never asked: for an archive, a named binary target
  // ends the search at once, unlike other named targets that refuse.
  EXPECT_FALSE(kix_check_format(akix, kix_archive));
  EXPECT_EQ(kix_get_error(), kix_error_file_not_recognized);
  EXPECT_EQ(probe_log, "");
  EXPECT_EQ(akix->xvec, &binary_vec);
}

TEST_F(Recognition, BinaryIsNeverProbedUnnamed) {
  install({{"a", 1, how::refuse}}, nullptr);
  list_.insert(list_.begin(), &binary_vec);
  kix_target_vector = list_.data();
  kix *akix = open(nullptr);
  ASSERT_NE(akix, nullptr);
  EXPECT_FALSE(kix_check_format(akix, kix_object));
  // binary_vec does not write to probe_log, so this error, and not the log, shows that it was not
  // taken as a match.
  EXPECT_EQ(kix_get_error(), kix_error_file_not_recognized);
  EXPECT_EQ(probe_log, "a");
}

TEST_F(Recognition, UpdateDescriptorsCountAsBegunOutput) {
  install({{"a", 1, how::accept}}, "a");
  // Opened directly and not through open(), because the test needs a mode that allows update.
  akix_ = kix_fopen(path_.c_str(), nullptr, "r+b", -1);
  ASSERT_NE(akix_, nullptr);
  ASSERT_TRUE(kix_check_format(akix_, kix_object));
  EXPECT_TRUE(akix_->output_has_begun);
  akix_->xvec = &fakes_[0].vec;
  // TearDown still closes this descriptor, so it is turned back into a plain reader over the fake
  // before that.
  akix_->direction = read_direction;  // nothing to write at close
}

TEST(RecognitionGuards, WrongDirectionOrKindIsAnInvalidOperation) {
  // This descriptor has no file behind it, so it is released with _kix_delete_kix and not with
  // kix_close.
  kix *akix = _kix_new_kix();
  ASSERT_NE(akix, nullptr);
  akix->xvec = &srec_vec;
  char **matching = nullptr;
  for (kix_direction d : {no_direction, write_direction}) {
    akix->direction = d;
    // Reset on each pass, so that both directions have to set the error themselves.
    kix_set_error(kix_error_no_error);
    EXPECT_FALSE(kix_check_format_matches(akix, kix_object, &matching));
    EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  }
  akix->direction = read_direction;
  // The direction is right now, but kix_type_end lies one past the last kind and is refused.
  EXPECT_FALSE(kix_check_format(akix, kix_type_end));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  _kix_delete_kix(akix);
}

TEST(SetFormat, OnlyForOutputDescriptors) {
  kix_target out = generic_target();
  // Just the object slot is made to succeed; the other kinds keep what generic_target supplies.
  out._kix_set_format[kix_object] = kix_true;
  kix *akix = _kix_new_kix();
  ASSERT_NE(akix, nullptr);
  akix->xvec = &out;
  akix->direction = read_direction;
  EXPECT_FALSE(kix_set_format(akix, kix_object));
  EXPECT_EQ(kix_get_error(), kix_error_invalid_operation);
  akix->direction = no_direction;
  EXPECT_TRUE(kix_set_format(akix, kix_object));
  EXPECT_EQ(akix->format, kix_object);
  // Once the format is set, asking for the same kind succeeds again and asking for another fails.
  EXPECT_TRUE(kix_set_format(akix, kix_object));
  EXPECT_FALSE(kix_set_format(akix, kix_archive));
  // A vector that cannot make the kind leaves the format unknown.
  akix->format = kix_unknown;
  EXPECT_FALSE(kix_set_format(akix, kix_core));
  EXPECT_EQ(akix->format, kix_unknown);
  _kix_delete_kix(akix);
}

TEST(FormatString, NamesOfTheKinds) {
  EXPECT_STREQ(kix_format_string(kix_unknown), "unknown");
  EXPECT_STREQ(kix_format_string(kix_object), "object");
  EXPECT_STREQ(kix_format_string(kix_archive), "archive");
  EXPECT_STREQ(kix_format_string(kix_core), "core");
  // 4 lies outside the four kinds above and must give a text, not a null pointer.
  EXPECT_STREQ(kix_format_string(static_cast<kix_format>(4)), "invalid");
}

// With the vectors of the tree as they stand, every check is a stub.
TEST(RealVectors, UnrecognisedFilesAreReportedSo) {
  unsetenv("ZORTARGET");
  char path[] = "/tmp/format_realXXXXXX";
  int fd = mkstemp(path);
  ASSERT_NE(fd, -1);
  ASSERT_EQ(write(fd, "hello, world\n", 13), 13);
  close(fd);
  kix *akix = kix_openr(path, nullptr);
  ASSERT_NE(akix, nullptr);
  char **matching = nullptr;
  EXPECT_FALSE(kix_check_format_matches(akix, kix_object, &matching));
  EXPECT_EQ(kix_get_error(), kix_error_file_not_recognized);
  // A list is handed out on ambiguity; a file that nothing recognised gives none, so there is
  // nothing to free.
  EXPECT_EQ(matching, nullptr);
  // No target was named, so this is the vector the descriptor holds once the failed search has put
  // things back.
  EXPECT_EQ(akix->xvec, &kix_elf32_bigmips_vec);
  EXPECT_TRUE(kix_close(akix));
  unlink(path);
}

}  // namespace
