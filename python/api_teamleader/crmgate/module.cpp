// api_teamleader.crmgate: the CRM link's interface. The module's functions
// and classes, their methods in the order the system lists them; the
// behaviour lives beside this file, one file per concern.
#include <pybind11/pybind11.h>

#include "authorisation.h"
#include "brenk/py/init_body.h"
#include "brenk/tk_py.h"
#include "connection.h"
#include "gate.h"
#include "operations.h"
#include "token_file.h"

namespace py = pybind11;
using namespace crmgate;

namespace crmgate {
// Holds this text only until the module body runs, which replaces it with what start_module
// returns. It is not const for that reason, and it has external linkage in crmgate, so other
// sources can declare and read it.
std::string module_name = "api_teamleader.crmgate";
}

// The first argument must match the name the compiled extension is imported by, since it names the
// init function Python looks for. The body runs at import, and an exception thrown in it makes the
// import fail.
PYBIND11_MODULE(crmgate, m) {
  m.doc() = "The CRM link: OAuth authorisation, the token file and the REST operations.";
  // Comes before the registrations because the timeout error's dotted name, further down, is built
  // from this value.
  module_name = brenk::tkpy::start_module(m);

  // The token file.
  py::class_<Connection, std::shared_ptr<Connection>>(m, "Connection", "A connection to the token file.")
      .def("cursor", &Connection::cursor, "A new cursor.")
      .def("execute", &Connection::execute, py::arg("sql"), py::arg("parameters") = py::tuple(),
           "A new cursor that has run the statement.")
      .def("commit", &Connection::commit, "Ends the open transaction, keeping its changes.")
      .def("close", &Connection::close, "Closes the file; an open transaction is discarded.");
  // Has pybind11's default holder, so the Python object owns its cursor alone, whereas a
  // Connection is held by shared_ptr and C++ code can share it. The reference policy on execute
  // hands back the cursor without copying it or passing on ownership.
  py::class_<Cursor>(m, "Cursor", "A cursor on the token file.")
      .def("execute", &Cursor::execute, py::arg("sql"), py::arg("parameters") = py::tuple(),
           py::return_value_policy::reference, "Runs one statement with its parameters bound; the cursor.")
      .def("fetchall", &Cursor::fetchall, "The rows not fetched yet, as tuples.")
      .def("fetchone", &Cursor::fetchone, "The next row as a tuple; None after the last.")
      .def("close", &Cursor::close, "Closes the cursor.");
  m.def("sql_connection", &sql_connection, py::arg("fuente"),
        "Opens the token file (created empty when missing); \"\" when it cannot be opened.");
  m.def("sql_creardb", &sql_creardb, py::arg("con"), py::arg("campos") = py::none(),
        "Creates table AUTH when it is missing, and commits.");
  m.def("sql_leer", &sql_leer, py::arg("con"),
        "The first row's (access_token, refresh_token) in clear, or None when there is no row.");

  // dynamic_attr gives each instance a __dict__; without it, setting an attribute that is not
  // bound here would raise AttributeError.
  auto conf = py::class_<Conf>(m, "conf", py::dynamic_attr(), "The CRM link's settings holder (config.ini).")
                  .def(py::init<>());
  // Needs the class object itself, which is why conf is kept in a variable while the token file's
  // classes are not.
  brenk::py::init_with_body(conf, construct_conf);

  // The object's state lives in Python attributes, so dynamic_attr is essential: the operations
  // read variable.cvariables["urlapi"], and teamnuevo sets estado to False after a 400. The
  // variable also serves below as the scope that _CrmConnection is nested in.
  auto gate = py::class_<Gate>(m, "crmgate", py::dynamic_attr(),
                               "The CRM connection; constructing it checks (or asks for) the authorisation.")
                  .def(py::init<>());
  brenk::py::init_with_body(gate, construct_gate);
  // These are free functions that take the Python object as their first parameter. pybind11 fills
  // that one in, so py::arg names only the rest: teamlistalibre(self, context) names just
  // "context". The defaults matter: teaminfo() with no arguments sends nothing and returns
  // ["projects", "invoices"]. Where the result is always None, it does not tell success from
  // failure. No call_guard is given, so each function is entered with the GIL held, as its Python
  // objects require.
  gate.def("controlador", &controlador, "The session check: leaves a token the CRM accepts.")
      .def("crea", &crea, "The first authorisation, through the browser.")
      .def("thread_webAPP", &thread_webAPP, py::arg("q"), "The local authorisation web app.")
      .def("crearrefresco", &crearrefresco, "Renews the tokens with the refresh token.")
      .def("teamfiltro", &teamfiltro, py::arg("que"), "A list request body that searches for `que`.")
      .def("teamlistalibre", &teamlistalibre, py::arg("context") = "company",
           "The custom-field definitions of that context, from every page; None after a refused refresh.")
      .def("teaminfo", &teaminfo, py::arg("cual") = py::none(), py::arg("identi") = py::none(),
           "One record's data; None when it is empty or the call fails.")
      .def("teamnuevo", &teamnuevo, py::arg("cual"), py::arg("nuevo"),
           "Creates a record and returns its id; None on failure.")
      .def("teamupdate", &teamupdate, py::arg("cual"), py::arg("cupdate"), "Updates a record; always None.")
      .def("teamuserme", &teamuserme, "The current CRM user; None after a refused refresh.")
      .def("teamlista", &teamlista, py::arg("cual"), py::arg("filtro"),
           "One page of a list; None when it is empty or the call fails.")
      .def("teamlinkToCompany", &teamlinkToCompany, py::arg("cual"), py::arg("values"),
           "Links a record to a company; always None.")
      .def("teaminvoicesbook", &teaminvoicesbook, py::arg("identi"), "Books an invoice on today's date; always None.")
      .def("teampresudown", &teampresudown, py::arg("identi"),
           "Asks for a quotation as a PDF download; the whole answer.");

  // What the object keeps out of sight: its CRM connection (an attribute
  // of each object) and the error of a request that ran out of time.
  py::class_<CrmConnection>(gate, "_CrmConnection", "The CRM connection of one crmgate object.")
      .def(py::pickle(&CrmConnection::state, &CrmConnection::from_state));
  // Must follow the start_module call: the qualified name takes its prefix from module_name as it
  // stands now.
  make_timeout_error(module_name + ".RequestTimeout");

  // What the first authorisation's child process runs.
  py::class_<AuthorisationChild>(m, "_AuthorisationChild", "The first authorisation's child process: its whole work.")
      .def("__call__", &AuthorisationChild::operator(), py::arg("q"), "Serves the local authorisation web app.")
      .def(py::pickle(&AuthorisationChild::state, &AuthorisationChild::from_state));
}
