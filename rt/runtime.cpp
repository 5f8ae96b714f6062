/*
 * Carries out what the main sequence asks for by marking the call's location at the error stop,
 * then handing the work to the text operations, the console or the file records. Text arguments
 * arrive by value, so an intermediate text passed in is used up by the service that receives it.
 * Text results are charged to the one text space that the file records also share. The main
 * sequence runs inside `run`, which is where an error raised by a service is caught.
 */
#include "rt/runtime.h"

#include <utility>

#include "rt/number_text.h"

namespace rt {

// One service call of the main sequence: the error stop reports a failure
// inside it with its location value.
class runtime::call {
 public:
  call(error_stop& stop, location at) : stop_(stop) { stop_.call_begins(at); }
  // Runs on a normal return and also while an error unwinds the service, so `call_ends` comes
  // before `startup::run` acts on that error.
  ~call() { stop_.call_ends(); }
  call(const call&) = delete;
  call& operator=(const call&) = delete;

 private:
  error_stop& stop_;
};

// Members are built in the order the header declares them; `startup_` comes last because it is
// handed references to the others.
runtime::runtime(pc::machine& machine)
    : machine_(machine),
      console_(machine),
      files_(machine.dos, texts_),
      error_stop_(machine.dos, console_, files_),
      startup_(machine, texts_, console_, files_, error_stop_) {}

int runtime::run(main_sequence_fn main_sequence) { return startup_.run(main_sequence, *this); }

temp_text runtime::command_tail(location at) {
  call c(error_stop_, at);
  return rt::command_tail(texts_, machine_.dos.program_segment_prefix_tail());
}

temp_text runtime::clock_text(location at) {
  call c(error_stop_, at);
  return rt::clock_text(texts_, machine_.dos.get_time());
}

temp_text runtime::left_part(location at, text_arg t, std::int16_t n) {
  call c(error_stop_, at);
  return rt::left_part(texts_, std::move(t), n);
}

temp_text runtime::right_part(location at, text_arg t, std::int16_t n) {
  call c(error_stop_, at);
  return rt::right_part(texts_, std::move(t), n);
}

temp_text runtime::middle_part(location at, text_arg t, std::int16_t start, std::int16_t n) {
  call c(error_stop_, at);
  return rt::middle_part(texts_, std::move(t), start, n);
}

temp_text runtime::lower_case(location at, text_arg t) {
  call c(error_stop_, at);
  return rt::lower_case(texts_, std::move(t));
}

temp_text runtime::concatenation(location at, text_arg a, text_arg b) {
  call c(error_stop_, at);
  return rt::concatenation(texts_, std::move(a), std::move(b));
}

bool runtime::equal(location at, text_arg a, text_arg b) {
  call c(error_stop_, at);
  return text_equal(std::move(a), std::move(b));
}

void runtime::assign(location at, text_var& variable, text_arg t) {
  call c(error_stop_, at);
  t.assign_to(variable);
}

temp_text runtime::number_text(location at, float x) {
  call c(error_stop_, at);
  // The `rt::` is needed: inside this member the plain name would find the member itself, not the
  // free function.
  return temp_text(texts_, rt::number_text(x));
}

double runtime::text_to_number(location at, text_arg t) {
  call c(error_stop_, at);
  return rt::text_to_number(t.view());
}

void runtime::clear_screen(location at) {
  call c(error_stop_, at);
  console_.clear_screen();
}

void runtime::write_line(location at, text_arg t) {
  call c(error_stop_, at);
  if (files_.output_selected())
    files_.write_line(t.view());
  else
    console_.write_line(t.view());
}

void runtime::open(location at, text_arg name, std::int16_t file_number, std::int16_t mode) {
  call c(error_stop_, at);
  // The view stays valid throughout the open because `name`, which may own an intermediate text,
  // lives until this service returns.
  files_.open(name.view(), file_number, -1, mode);
}

void runtime::select_output(location at, std::int16_t file_number) {
  call c(error_stop_, at);
  files_.select_output(file_number);
}

void runtime::select_input(location at, std::int16_t file_number) {
  call c(error_stop_, at);
  files_.select_input(file_number);
}

void runtime::read_field(location at, text_var& variable) {
  call c(error_stop_, at);
  // The field becomes an intermediate text first, so it needs a free place and room while the old
  // value still counts. If either is lacking, the variable keeps its old text.
  variable.assign(temp_text(texts_, files_.read_field()));
}

void runtime::end_input_statement(location at) {
  call c(error_stop_, at);
  files_.end_input_statement();
}

void runtime::close(location at, std::int16_t file_number) {
  call c(error_stop_, at);
  files_.close({file_number});
}

void runtime::normal_end(location at) {
  // The run error code is still 0: an error stop never comes back here.
  call c(error_stop_, at);
  // An empty list closes every open file, where `close` above names just one.
  files_.close({});
}

}  // namespace rt
