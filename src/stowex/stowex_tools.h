// The record-file unit's stand-alone tools: the plain export of live records
// and the console test of a test file. Both write to standard output.
#ifndef VELTA_STOWEX_STOWEX_TOOLS_H
#define VELTA_STOWEX_STOWEX_TOOLS_H

#define EXPORT_RECORD_LEN 3000
#define EXPORT_EXTRA_RECORD_LEN 500
#define EXPORT_MAX_FILENAME 100
#define TEST_CREDIT_LEN 2000
#define TEST_EXTRA_LEN 10

int STOWEX_Export(const char* pers_file_name, const char* output_file_name);
int STOWEX_Test(char* test_file_name);

#endif
