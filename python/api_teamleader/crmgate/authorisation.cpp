#include "authorisation.h"

#include <pybind11/stl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "brenk/authserver.h"
#include "brenk/py/console.h"
#include "brenk/tk_py.h"
#include "brenk/toolkit.h"
#include "connection.h"
#include "gate.h"
#include "token_file.h"

namespace py = pybind11;
namespace auth = brenk::authserver;

namespace crmgate {

namespace {

void write_error_line(const std::string& line) {
  py::gil_scoped_acquire gil;
  py::module_::import("sys").attr("stderr").attr("write")(line + "\n");
}

void kill_child(py::object child) {
  if (child.attr("is_alive")().cast<bool>()) child.attr("kill")();
  child.attr("join")();  // reaped: no zombie stays
}

}  // namespace

void AuthorisationChild::operator()(py::object /*q*/) const {
  // End with the parent, even when it is killed; it may already be gone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  // The server loop runs without the interpreter, which would only note a
  // Ctrl-C: let SIGINT end the child as it ends any console program.
  py::module_ signal_mod = py::module_::import("signal");
  signal_mod.attr("signal")(signal_mod.attr("SIGINT"), signal_mod.attr("SIG_DFL"));
  serve_authorisation(ficherotoken, urlfinal);
}

py::tuple AuthorisationChild::state(const AuthorisationChild& c) {
  return py::make_tuple(c.ficherotoken, c.urlfinal, c.parent);
}

AuthorisationChild AuthorisationChild::from_state(const py::tuple& t) {
  return {t[0].cast<std::string>(), t[1].cast<std::string>(), t[2].cast<long>()};
}

void serve_authorisation(const std::string& ficherotoken, const std::string& urlfinal) {
  py::object variable = py::module_::import(module_name.c_str()).attr("conf")();
  py::dict cv = variable.attr("cvariables");
  const brenk::py::SystemSettings& settings = variable.cast<Conf&>().settings;

  auth::CodeGrant grant_model;
  grant_model.token_url = text_of(cv["token_url"]);
  grant_model.client_id = text_of(cv["client_id"]);
  grant_model.client_secret = text_of(cv["client_secret"]);
  const Limits limits = read_limits(settings);
  grant_model.connect_timeout = limits.connect;
  grant_model.total_timeout = limits.total;

  brenk::http::Client client;
  std::mutex in_use;
  auto exchange = [&](const std::string& code) {
    std::lock_guard lock(in_use);
    auth::CodeGrant grant = grant_model;
    grant.code = code;
    auto tokens = auth::exchange_code(client, grant);
    auto access = tokens.find("access_token");
    if (access == tokens.end() || !access->is_string())
      throw std::runtime_error("la respuesta del CRM no trae token de acceso");
    if (access->get<std::string>().empty()) return auth::Outcome::NoToken;
    auto refresh = tokens.find("refresh_token");
    if (refresh == tokens.end() || !refresh->is_string())
      throw std::runtime_error("la respuesta del CRM no trae token de refresco");
    try {
      store_new_tokens(ficherotoken, access->get<std::string>(), refresh->get<std::string>());
    } catch (const InsertError& e) {
      write_error_line(e.what());
      throw auth::StoreError(e.what());
    }
    return auth::Outcome::Stored;
  };

  auth::Server server(auth::Settings{text_of(cv["authorization_base_url"]), grant_model.client_id, urlfinal, 5000},
                      exchange);
  if (!server.listen()) {
    write_error_line("No se puede atender la autorización en 127.0.0.1:5000");
    return;
  }
  // Listening already: ask the browser now, on a thread of its own, since
  // some browser commands only return when the browser closes.
  py::module_ threading = py::module_::import("threading");
  py::object open_page = py::module_::import("webbrowser").attr("open");
  threading.attr("Thread")(py::arg("target") = open_page,
                           py::arg("args") = py::make_tuple(server.root_url(), 2, true),
                           py::arg("daemon") = true)
      .attr("start")();
  brenk::py::unlocked([&] { server.serve(); });
}

void thread_webAPP(py::object self, py::object /*q*/) {
  py::object variable = self.attr("variable");
  serve_authorisation(text_of(variable.attr("ficherotoken")), text_of(variable.attr("cvariables")["urlfinal"]));
}

void crea(py::object self) {
  py::module_ sys = py::module_::import("sys");
  py::module_ os = py::module_::import("os");
  py::object devnull = py::module_::import("builtins").attr("open")(os.attr("devnull"), "w");
  sys.attr("stdout") = devnull;
  sys.attr("stderr") = devnull;

  py::module_ mp = py::module_::import("multiprocessing");
  mp.attr("freeze_support")();
  // A fresh interpreter: forking a process that runs the window toolkit's
  // threads is not safe.
  py::object ctx = mp.attr("get_context")("spawn");
  py::object q = ctx.attr("Queue")();
  py::object variable = self.attr("variable");
  std::string token_file = text_of(variable.attr("ficherotoken"));
  AuthorisationChild work{token_file, text_of(variable.attr("cvariables")["urlfinal"]), static_cast<long>(getpid())};
  py::object child = ctx.attr("Process")(py::arg("target") = py::cast(work), py::arg("args") = py::make_tuple(q));
  child.attr("start")();

  const Waits waits = self.cast<Gate&>().waits;
  py::object clock = py::module_::import("time").attr("monotonic");
  const double deadline = clock().cast<double>() + waits.authorisation;
  try {
    auto give_up = [&] {
      kill_child(child);
      brenk::tkpy::popup_error({"ERROR", "Cliente API fallo"});
      brenk::py::exit_program("Client authentication fallado");
    };
    while (true) {
      // The limit holds for every pass, also while a file that never yields
      // tokens (its row could not be stored) is read again and again.
      if (clock().cast<double>() >= deadline) give_up();
      if (!file_exists(token_file)) {
        // A child that has ended (it could not listen) writes nothing more:
        // waiting on would only keep the user waiting for the limit.
        if (!child.attr("exitcode").is_none()) give_up();
        wait_seconds(0.05);
        continue;
      }
      wait_seconds(waits.read_pause);
      std::optional<std::pair<std::string, std::string>> tokens;
      try {
        tokens = read_tokens(token_file);
      } catch (py::error_already_set& e) {
        if (!brenk::py::is_failure(e)) throw;  // a Ctrl-C is not a failed read
      }
      if (tokens) {
        self.attr("resfresh_token") = tokens->second;
        kill_child(child);
        return;
      }
      wait_seconds(waits.read_pause);
    }
  } catch (...) {
    // Whatever ends the wait (a Ctrl-C, a failure), the child goes with it.
    if (child.attr("exitcode").is_none()) kill_child(child);
    throw;
  }
}

}  // namespace crmgate
