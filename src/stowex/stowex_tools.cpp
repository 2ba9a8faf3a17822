// The record-file unit's stand-alone tools: the plain export of live records
// and the console test of a test file. Both write to standard output.
#include "stowex/stowex_tools.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "stowex/file_codes.h"
#include "stowex/persfile.h"
#include "stowex/stowex_error.h"

int STOWEX_Export(const char* pers_file_name, const char* output_file_name) {
  char output[EXPORT_MAX_FILENAME];
  int n = output_file_name != nullptr
              ? std::snprintf(output, sizeof output, "%s", output_file_name)
              : std::snprintf(output, sizeof output, "%s_plain", pers_file_name);
  if (n < 0 || n >= static_cast<int>(sizeof output)) {
    // A cut name would write some other file.
    std::printf(STOWEX_FILE_ERROR, output_file_name != nullptr ? output_file_name : pers_file_name,
                static_cast<unsigned>(ENAMETOOLONG));
    return 0;
  }

  // Any file code; the record class follows the file. The file is opened
  // for reading only, so neither a record nor the header is written back.
  CPersFile pf(0, pers_file_name, 0);
  if (!pf.Open_Read_Only()) {
    std::printf(STOWEX_FILE_ERROR, pers_file_name, static_cast<unsigned>(errno));
    return 0;
  }
  FILE* out = std::fopen(output, "w+b");
  if (out == nullptr) {
    std::printf(STOWEX_FILE_ERROR, output, static_cast<unsigned>(errno));
    return 0;
  }

  static char content[EXPORT_RECORD_LEN];
  static char extra[EXPORT_EXTRA_RECORD_LEN];
  int lowest = 10000;
  int highest = -1;
  unsigned exported = 0;
  unsigned deleted = 0;
  unsigned record_length = 0;
  int ok = 1;
  for (uint64_t num = 1; num < static_cast<uint64_t>(pf.Highest()) + 2; num++) {
    uint32_t rec = static_cast<uint32_t>(num);
    // Cleared for each record, so that a shorter one is padded with zeros
    // rather than with its predecessor's bytes.
    std::memset(content, 0, sizeof content);
    if (!pf.Load_Record(rec, content, extra, EXPORT_RECORD_LEN)) continue;
    if (pf.m_record_header.deleted != 0) {
      deleted++;
      continue;
    }
    unsigned len = pf.m_record_header.record_length;
    if (exported == 0)
      record_length = len;
    else if (len != record_length)
      STOWEX_Report_Error(STOWEX_LEVEL_IO, ILLEGAL_RECORD_LEN_ERROR, rec, len);
    if (std::fwrite(content, 1, record_length, out) != record_length) {
      std::printf(OUT_WRITE_FILE_ERROR, output, static_cast<unsigned>(errno));
      ok = 0;
      break;
    }
    exported++;
    int v = pf.m_record_p->Get_Version();
    if (v < lowest) lowest = v;
    if (v > highest) highest = v;
  }
  if (ok && std::fflush(out) != 0) {
    std::printf(OUT_WRITE_FILE_ERROR, output, static_cast<unsigned>(errno));
    ok = 0;
  }
  std::printf("File %s has been generated\n", output);
  std::printf("Exported records       : %u\n", exported);
  std::printf("Record length          : %u\n", record_length);
  std::printf("Marked as deleted      : %u\n", deleted);
  std::printf("Version                : %d-%d\n", lowest, highest);
  if (std::fclose(out) != 0 && ok) {
    std::printf(OUT_WRITE_FILE_ERROR, output, static_cast<unsigned>(errno));
    ok = 0;
  }
  return ok;
}

namespace {

// Reads a number for a menu entry; 0 when none could be read.
unsigned read_number() {
  unsigned n = 0;
  if (std::scanf("%u", &n) != 1) {
    if (std::feof(stdin)) std::clearerr(stdin);
    int c;
    while ((c = std::getchar()) != '\n' && c != EOF) {
    }
    return 0;
  }
  return n;
}

// Prompts for the number of a menu entry; 0 when none could be read.
unsigned ask_number(const char* prompt) {
  std::printf("%s", prompt);
  std::fflush(stdout);
  return read_number();
}

int run_menu(CPersFile* pf, const char* name, char* record, char* extra, char* scratch) {
  for (;;) {
    std::printf("\nOption ? <(D)Delete (A)Add (L)Load (S)Standard test (Q)Quit) :");
    std::fflush(stdout);
    int c;
    do {
      c = std::getchar();
    } while (c == '\n');
    if (c == EOF) {
      // A terminal may go on after an end of input; a pipe or file never
      // will, and prompting again would spin for ever.
      if (!isatty(fileno(stdin))) return 0;
      std::clearerr(stdin);
      continue;
    }
    if (c >= 'a' && c <= 'z') c = c - 'a' + 'A';
    unsigned num;
    int r;
    switch (c) {
      case 'D':
        num = ask_number("Deleting, Get the number:");
        if (num == 0) break;
        std::printf("Deleting record %u\n", num);
        r = pf->Delete_Record(num);
        std::printf("Result = %d\n", r);
        break;
      case 'A':
        std::printf("Adding, Getting the number.\n");
        num = pf->Get_Next_Free();
        std::printf("Adding record %u\n", num);
        r = pf->Save_Record(num, record, extra);
        std::printf("Result = %d\n", r);
        break;
      case 'L':
        num = ask_number("Loading, Get the number:");
        if (num == 0) break;
        std::printf("Loading record %u\n", num);
        std::memset(scratch, 0, TEST_CREDIT_LEN);
        r = pf->Load_Record(num, scratch, nullptr, TEST_CREDIT_LEN);
        std::printf("Result = %d\n", r);
        if (pf->m_record_p != nullptr) pf->m_record_p->Print_Data();
        break;
      case 'S':
        if (ask_number("Warning, This option will erase some records, continue? yes (1), no (0):") == 0)
          break;
        pf->Delete_Record(10);
        pf->Delete_Record(50);
        pf->Delete_Record(200);
        pf->Save_Record(pf->Get_Next_Free(), record, extra);
        break;
      case 'Q':
        if (!pf->Close()) {
          std::printf("The file \"%s\" could not be closed, error = %u\n", name,
                      static_cast<unsigned>(errno));
          return 0;
        }
        return 1;
      default:
        break;
    }
  }
}

}  // namespace

int STOWEX_Test(char* test_file_name) {
  CPersFile* pf = new CPersFile(PERS_TEST_CODE, test_file_name, TEST_CREDIT_LEN);
  static char record[TEST_CREDIT_LEN];
  static char scratch[TEST_CREDIT_LEN];
  char extra[TEST_EXTRA_LEN];
  std::memset(record, 8, sizeof record);
  std::memset(extra, 4, sizeof extra);
  int result = 0;
  for (int pass = 0; pass < 2; pass++) {
    std::printf("Opening file \"%s\"\n", test_file_name);
    if (!pf->Open(DO_NOT_RENAME)) {
      std::printf(STOWEX_FILE_ERROR, test_file_name, static_cast<unsigned>(errno));
      break;
    }
    if (pf->Load_Record(1, scratch, nullptr, TEST_CREDIT_LEN)) {
      std::printf("Reading the records\n");
      pf->Print_File();
      result = run_menu(pf, test_file_name, record, extra, scratch);
      break;
    }
    if (pass == 1) {
      std::printf("The generated records coudn't be accessed!!\n");
      break;
    }
    pf->Set_File_Code(PERS_TEST_CODE);
    std::printf("No records detected, a test number of 100 will be created\n");
    for (unsigned n = 1; n <= 100; n++)
      if (pf->Save_Record(n, record, extra) != 1) std::printf("Record # %u couldn't be created\n", n);
    std::printf("The test records have been written\n");
    std::printf("Closing the testfile\n");
    pf->Close();
  }
  delete pf;
  std::fflush(stdout);
  return result;
}
