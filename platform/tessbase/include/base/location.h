// Source location of a posted task; only used for diagnostics.
#pragma once

namespace tracked_objects {

// Holds only the pointers it is given, and the getters hand them back as stored.
class Location {
 public:
  Location(const char* function_name, const char* file_name, int line_number,
           const void* program_counter);
  Location();

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }
  const void* program_counter() const { return program_counter_; }

 private:
  const char* function_name_;
  const char* file_name_;
  int line_number_;
  const void* program_counter_;
};

const void* GetProgramCounter();

}  // namespace tracked_objects

// __func__ and __FILE__ are arrays with static storage, so the pointers a Location keeps stay
// valid for the life of the program.
#define FROM_HERE \
  ::tracked_objects::Location(__func__, __FILE__, __LINE__, ::tracked_objects::GetProgramCounter())
