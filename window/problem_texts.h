#pragma once

// Why the adapter cannot be used, and why the login cannot unlock anything, in the window's
// language: shown as tooltips where the operator looks (the adapter line, the login), since a
// tool started from the desktop's menu has no terminal for its standard error.

#include "link/adapter_problem.h"
#include "poll/poll_events.h"
#include "window/form_services.h"

#include <string>
#include <string_view>

namespace rozovuv {

// Why the adapter cannot be used, in the window's language: "/dev/ttyUSB0: in use by another
// program (rozovuvivod, pid 18677)". Paths, group names and the system's messages stay as they
// are. Language 1 is the line for standard error too.
std::string adapterProblemText(const AdapterProblem& problem, int language);

// The window's words for a kind, with "{path}" and "{detail}" for what the problem holds.
std::string_view adapterProblemWords(AdapterProblemKind kind, int language);

// Why the login unlocks nothing on this PC; empty for ExpertCodeProblem::None. Language 1 is the
// English line for standard error too.
std::string expertCodeProblemText(const ExpertCodeProblem& problem, int language);

// Why and when the last link stopped ("hh:mm:ss" of the local clock), for the Connect button's
// tooltip: the fields go blank at a stop and nothing else on the window says why.
std::string linkStopText(LinkStop reason, std::string_view clock, int language);

} // namespace rozovuv
