"""Example main program: uses the modules the way the assistant does.

Run it through scripts/example.sh, which builds the modules and starts it
in a scratch working directory. Arguments are passed on: try "s" for
silent mode, or any words to see the parameters."""

import configparser
import os

from mislibrerias import libbrenkconfig


def section(title):
    print()
    print(f"== {title}")


class Ajustes:
    """A settings holder written in plain Python, as the assistant may keep
    its own: the support library merges its defaults into its file."""

    def __init__(self):
        self.ficheroini = "asistente.ini"
        self.configparser = configparser.ConfigParser()
        self.configparser.read(self.ficheroini, encoding="utf-8")
        self.modelo = [{"asistente": {"extension": "100", "prefijo": "0"}}]
        self.lnuevo = libbrenkconfig.manejoini(self)
        self.cvariables = libbrenkconfig.actualizar_variables(self)


def main():
    section("Start-up")
    params = libbrenkconfig.parametros()
    print("parameters given:", params.activo)
    if params.activo:
        print("parameters:", params.listaparametro)
    print("silent mode:", libbrenkconfig.defsilencio())
    print("images folder:", libbrenkconfig.foldimg("img"))

    section("Settings file")
    first = Ajustes()
    print(f"{first.ficheroini}: first run = {first.lnuevo}, variables = {first.cvariables}")
    first.configparser.set("asistente", "extension", "205")
    libbrenkconfig.manejoini(first)
    again = Ajustes()
    print(f"after a change and a second start: first run = {again.lnuevo}, "
          f"variables = {again.cvariables}")
    with open(again.ficheroini, encoding="utf-8") as f:
        print(f.read().rstrip())
    print("files in the working directory:", sorted(os.listdir(".")))


if __name__ == "__main__":
    main()
