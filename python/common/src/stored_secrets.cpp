#include "brenk/py/stored_secrets.h"

#include <pybind11/pybind11.h>

#include "brenk/py/console.h"
#include "brenk/secrets.h"

namespace py = pybind11;

namespace brenk::py {

namespace {

// The console line for a key file that others could read until now.
void tell_if_mended(bool mended) {
  if (mended)
    say("El fichero de clave " + secrets::key_path().string() +
        " lo podían leer otros usuarios: ahora solo puede leerlo su dueño");
}

// Why no key can be had, in the user's words: for a key file that stands
// but cannot be used, what is wrong with it.
std::string in_words(const secrets::KeyError& e) {
  using Fault = secrets::KeyError::Fault;
  switch (e.fault()) {
    case Fault::unreadable:
      return "no se puede leer (" + e.error().message() + ")";
    case Fault::folder:
      return "es una carpeta, no un fichero";
    case Fault::not_a_file:
      return "no es un fichero";
    case Fault::damaged:
      return "está dañado: no guarda una clave";
    case Fault::readable_by_others:
      return "lo pueden leer otros usuarios y no se puede dejar solo para su dueño";
    case Fault::no_data_folder:
      return "no hay carpeta de datos: no están definidas XDG_DATA_HOME ni HOME";
    case Fault::not_made:
      return secrets::key_path().string() + ": " + e.error().message();
    case Fault::no_library:
      return "libsodium no arranca";
    case Fault::refused:
      return "Windows no protege valores para este usuario (" + e.error().message() + ")";
  }
  return e.what();
}

// Why a protected value does not open, in the user's words.
std::string in_words(const secrets::Revealed& revealed) {
  using Closed = secrets::Revealed::Closed;
  switch (revealed.closed) {
    case Closed::no_key:
      return "no hay clave de secretos para este usuario (" + secrets::key_path().string() + ")";
    case Closed::other_key:
      return "no se abre con la clave de este usuario (se protegió para otro usuario u otro equipo, o está dañado)";
    case Closed::other_platform:
      return "se protegió en otro sistema operativo y solo se abre allí";
    case Closed::none:
      break;
  }
  return revealed.error;
}

// The key file stands but cannot be used: the user must repair or remove
// it, and the text says how and at what cost.
[[noreturn]] void raise_unusable_key(const secrets::KeyError& e) {
  ::py::object error_class = ::py::module_::import("mislibrerias.libbrenkconfig").attr("KeyFileError");
  raise_error(error_class.ptr(),
              "El fichero de clave " + secrets::key_path().string() + " " + in_words(e) +
                  ". Sin él no se pueden abrir los secretos guardados (contraseñas y tokens). Si lo borra, se "
                  "creará una clave nueva y habrá que volver a introducir los secretos.");
}

}  // namespace

std::optional<std::string> open_secret(const std::string& stored, const std::string& what) {
  secrets::Revealed revealed;
  try {
    revealed = secrets::reveal(stored);
  } catch (const secrets::KeyError& e) {
    if (e.kind() == secrets::KeyError::Kind::unusable) raise_unusable_key(e);
    // No key to be had here (no data folder): nothing protected opens.
    say("No se puede leer " + what + ": " + in_words(e));
    return std::nullopt;
  }
  tell_if_mended(revealed.key_mended);
  if (!revealed.value) say("No se puede leer " + what + ": " + in_words(revealed));
  return revealed.value;
}

std::string reveal_secret(const std::string& stored, const std::string& what) {
  return open_secret(stored, what).value_or("");
}

std::string protect_secret(const std::string& clear) {
  try {
    auto result = secrets::protect(clear);
    tell_if_mended(result.key_mended);
    return result.value;
  } catch (const secrets::KeyError& e) {
    if (e.kind() == secrets::KeyError::Kind::unusable) raise_unusable_key(e);
    // No key yet and none can be made (a full disk, a data folder that
    // takes no file): nothing is lost by keeping the value in the clear, as
    // an earlier run stored it, until a key can be made. A text that would
    // read back as a protected value cannot be kept that way.
    const std::string why = "No se puede crear la clave de los secretos (" + in_words(e) + ")";
    if (secrets::is_protected(clear))
      raise_error(PyExc_RuntimeError, why + ": este valor no se puede guardar sin proteger");
    if (first_in_process("key-not-created")) say(why + ": los secretos quedan sin proteger hasta que se pueda crear");
    return clear;
  }
}

}  // namespace brenk::py
