// The attachment's logon and termination dialogs. With a display they are the
// GUI kit's modal dialogs 258 and 257, run on a GUI thread of their own (the
// attachment is a console program; the question comes from its console control
// thread); without one the same is asked on the terminal, the password without
// echo; a service asks nothing.
#pragma once

// Buffer size of the user id and the password, as the dialog keeps them.
constexpr int BZV_LOGON_BUFFER = 81;

// Copies both into the dialog buffers and cuts each to 8 characters.
void BzvSetLogonValues(const char* userId, const char* password);
// 1 when the operator cancelled, 0 when he pressed OK (the buffers then hold
// what he entered); 0 at once in a service.
int BzvAskLogon();
const char* BzvLogonUser();
const char* BzvLogonPassword();
// Clears the password buffer.
void BzvClearLogonPassword();
// 1 when the operator answered NO, 0 for YES; 0 at once in a service, and when
// there is neither a display nor a terminal to ask on.
int BzvAskTermination();
