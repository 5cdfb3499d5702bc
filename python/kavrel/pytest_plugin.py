"""The ``virtual_clock`` fixture under its older module name.

The package's pytest plugin is :mod:`kavrel_pytest` (an installed package has it in
every run through its entry points; from a source tree, ``-p kavrel_pytest`` or
``pytest_plugins = ["kavrel_pytest"]``). This module holds no hooks of its own, so
a ``conftest.py`` that still names it can do so beside the plugin: the fixture is
the plugin's own function, registered twice under one name.
"""

from kavrel_pytest import virtual_clock  # noqa: F401
