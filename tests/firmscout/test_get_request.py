"""The page fetch: answers, statuses, failures and time limits."""

import time

import pytest

from api_bs4 import firmscout
from peers.hostile_server import HostileServer


def test_answer_gives_status_bytes_and_anchors(directory):
    page = ('<html><body><a href="/uno" title="Ver perfil">UNO <b>SL</b></a>'
            '<p><a name="sin">  </a><a><img src="x.png">tras</a></p></body></html>')
    directory.route("/pagina", page)
    answer = firmscout.get_request(directory.base + "/pagina")
    assert answer.status_code == 200
    assert answer.url == directory.base + "/pagina"
    assert answer.content == page.encode()
    anchors = answer.html.find("a")
    assert [a.attrs for a in anchors] == [{"href": "/uno", "title": "Ver perfil"}, {"name": "sin"}, {}]
    assert [a.text for a in anchors] == ["UNO ", "  ", None]
    answer.close()
    assert answer.closed
    with pytest.raises(ValueError):
        answer.html
    # Elements already found outlive the answer.
    assert anchors[0].attrs["href"] == "/uno"
    assert directory.requests() == ["/pagina"]


@pytest.mark.parametrize("status", [404, 500, 301, 204])
def test_any_status_but_200_gives_none(directory, status):
    directory.route("/p", "<html>x</html>", status=status)
    assert firmscout.get_request(directory.base + "/p") is None


def test_redirect_is_followed_to_the_page(directory):
    directory.route("/viejo", "", status=301, headers={"Location": "{base}/nuevo"})
    directory.route("/nuevo", "<p>aquí</p>")
    answer = firmscout.get_request(directory.base + "/viejo")
    assert answer.url == directory.base + "/nuevo"
    assert answer.content == "<p>aquí</p>".encode()


def test_render_answers_none_without_a_request(directory):
    directory.route("/p", "<p>x</p>")
    assert firmscout.get_request(directory.base + "/p", render=True) is None
    assert directory.requests() == []


def test_failed_request_and_time_out_raise_connection_error(directory):
    directory.settings(tiempo_total=1)
    with HostileServer("silent") as silent:
        started = time.monotonic()
        with pytest.raises(ConnectionError):
            firmscout.get_request(silent.url + "/lento")
        assert time.monotonic() - started < 3.5
        assert silent.requests == ["/lento"]

    with pytest.raises(ConnectionError):
        firmscout.get_request("http://127.0.0.1:1/nadie")
    with pytest.raises(ConnectionError):
        firmscout.get_request("file:///etc/hostname")


@pytest.mark.parametrize("mode, call", [
    ("bomb", lambda url: firmscout.get_request(url + "/pagina")),
    ("endless", lambda url: firmscout.get_request(url + "/pagina")),
    ("endless", lambda url: firmscout.firmscout("vemro")),
])
def test_page_past_the_cap_is_a_failed_request(directory, mode, call):
    directory.settings(tope_pagina_mib="0.5", tiempo_total=20)
    with HostileServer(mode) as hostile:
        directory.settings(directorio=hostile.url)
        started = time.monotonic()
        with pytest.raises(ConnectionError) as raised:
            call(hostile.url)
        assert time.monotonic() - started < 3  # long before tiempo_total
        assert len(hostile.requests) == 1
    assert "tope_pagina_mib" in str(raised.value) and "0.5" in str(raised.value)


def test_settings_are_added_to_ajustes_ini(workdir):
    import configparser

    with pytest.raises(ConnectionError):
        firmscout.get_request("http://127.0.0.1:1/")
    parser = configparser.ConfigParser()
    parser.read("ajustes.ini", encoding="utf-8")
    assert dict(parser["firmscout"]) == {"directorio": "https://www.einforma.com",
                                         "tiempo_conexion": "10", "tiempo_total": "30",
                                         "tope_pagina_mib": "32"}
