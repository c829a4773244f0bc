"""Tokens when no secrets' key can be had (no data folder: neither
XDG_DATA_HOME nor HOME set): the refresh stores them in the clear, which
every reader takes as clear values, rather than failing the call."""

from crm_helpers import TOKEN_FILE, read_token_rows
from peers.crm_standin import Answer

TOKEN_PATH = "/oauth2/access_token"


def test_refresh_without_a_key_that_can_be_made_stores_the_tokens_in_the_clear(gate, crm, crmgate_module,
                                                                               monkeypatch):
    monkeypatch.delenv("XDG_DATA_HOME")
    monkeypatch.delenv("HOME", raising=False)
    access, refresh = crm.issue_tokens()
    crm.queue(TOKEN_PATH, Answer(200, json={"access_token": access, "refresh_token": refresh}))
    gate.crearrefresco()
    assert (gate.resfresh_token, gate.codigotoken) == (refresh, {"Authorization": access})
    assert [row[1:] for row in read_token_rows()] == [(access, refresh)]
    assert crmgate_module.sql_leer(crmgate_module.sql_connection(str(TOKEN_FILE))) == (access, refresh)
