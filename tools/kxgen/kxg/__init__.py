"""kxgen: turns C declarations into scripts of kx calls (see docs/generator.md)."""
