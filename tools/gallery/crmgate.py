"""Gallery scenario of the CRM link: the pop-up that stops a start without
API credentials (a fresh working directory has none)."""


def crmgate_no_credentials(g):
    from api_teamleader import crmgate

    g.script([{"popup": "ERROR", "snapshot": g.path("crmgate-error-credentials")}])
    try:
        crmgate.crmgate()
    except SystemExit:
        pass  # the program ends after the pop-up
    else:
        raise AssertionError("crmgate started without credentials")


SCENARIOS = [crmgate_no_credentials]
