"""Example: connect to the CRM and print the current user's name.

    crm_demo.py            the CRM that config.ini and ajustes.ini name
    crm_demo.py --standin  the CRM stand-in of the tests, on 127.0.0.1, in
                           the current working directory (its config.ini
                           and ajustes.ini are written for it)

The first run opens the browser on http://127.0.0.1:5000/ for the
authorisation; later runs use the token file temp/SQfuentes.db. With the
stand-in, the browser shows its consent page: press "Autorizar".
Run it from a scratch folder: it writes its files in the working directory.
"""

import configparser
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def use_standin():
    sys.path.insert(0, str(ROOT / "tests"))
    from peers.crm_standin import CrmStandin

    standin = CrmStandin(client_id="demo", client_secret="demo-secret").start()
    ajustes = configparser.ConfigParser()
    ajustes.read("ajustes.ini", encoding="utf-8")
    if not ajustes.has_section("crmgate"):
        ajustes.add_section("crmgate")
    for key, value in (("servidor_web", standin.url), ("urlapi", standin.url),
                       ("urlapi2", standin.url2), ("urlfinal", standin.final_url)):
        ajustes.set("crmgate", key, value)
    with open("ajustes.ini", "w", encoding="utf-8") as out:
        ajustes.write(out)
    with open("config.ini", "w", encoding="utf-8") as out:
        out.write("[api]\nclient_id = demo\nclient_secret = demo-secret\n")
    # A token file of an earlier stand-in run holds tokens this one never issued.
    pathlib.Path("temp", "SQfuentes.db").unlink(missing_ok=True)
    print("CRM stand-in at", standin.url)
    return standin


def main():
    standin = use_standin() if "--standin" in sys.argv[1:] else None
    console = sys.stdout  # the first authorisation silences the host's streams
    from api_teamleader import crmgate

    gate = crmgate.crmgate()
    user = gate.teamuserme()
    if user is None:
        print("No user: the token refresh failed:", getattr(gate, "lasterror", ""), file=console)
        return 1
    print("Current CRM user:", user.get("first_name", ""), user.get("last_name", ""), file=console)
    if standin:
        standin.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
