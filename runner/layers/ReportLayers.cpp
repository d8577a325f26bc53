// Nothing runs here: this program exists to be linked from the report,
// figures, cli and common layers alone, every object of them, so that the
// build fails when one of them reaches into the run.
int main()
{
    return 0;
}
