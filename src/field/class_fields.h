// Body layouts of the catalogue classes, as plain data for the message classes:
// per class the dictionary rows of each block it places, in layout order (a
// few classes create some rows out of this order), with the name it gives each
// field and where it puts the block. The code field, the head, the
// global-table header and the fields kept past the data are not listed.
#ifndef VELTA_FIELD_CLASS_FIELDS_H
#define VELTA_FIELD_CLASS_FIELDS_H

// How a class creates a row of a block it lays out.
#define FLD_CREATE_NONE 0     // the class skips the row
#define FLD_CREATE_NAMED 1    // created with its name
#define FLD_CREATE_ID_ONLY 2  // created by id, unnamed

struct FIELD_CLASS_ROW {
  int field_id;
  const char* name;  // null when unnamed or not created
  int create;        // FLD_CREATE_*
  int block;         // field id of the block's first row
  int block_pos;     // buffer byte at which the class places the block
  int block_offset;  // the row's offset within the block (the dictionary's, after the pass)
};

struct FIELD_CLASS_LAYOUT {
  const char* class_name;
  const FIELD_CLASS_ROW* rows;
  int num_rows;
};

extern const FIELD_CLASS_LAYOUT glb_class_field_layouts[];
extern const int glb_num_class_field_layouts;

// The layout of a class by its C++ name, or null.
const FIELD_CLASS_LAYOUT* FIELD_Find_Class_Layout(const char* class_name);

#endif
