\\ The GP functions against the b-files of docs/, each target form, the
\\ limit, and their errors; run by gp -q with QUORVEL_GP_SCRIPT (quorvel.gp)
\\ and QUORVEL_DOCS_DIR in the environment. The last line it writes says
\\ whether every check passed.
read(getenv("QUORVEL_GP_SCRIPT"));
Failures = 0;
check(Got, Want, What) = if (Got != Want, Failures++; print("FAILED: ", What, ": ", Got, " instead of ", Want));
\\ The message of the error that Run raises, as "e_KIND: text".
raised(Run) = iferr(Run(); "no error", E, Str(errname(E), ": ", component(E, 1)));
\\ The terms of a b-file, from n = 1 on.
terms(Name) = my(Lines = readstr(Str(getenv("QUORVEL_DOCS_DIR"), "/", Name)), Terms = List()); for (I = 1, #Lines, if (#Lines[I] > 0 && Vecsmall(Lines[I])[1] != 35, listput(Terms, eval(strsplit(Lines[I], " ")[2])))); Vec(Terms);

Files = [["b051908.txt", 1, 0], ["b051907.txt", 1, 1], ["b270599.txt", 1, 2], ["b058360.txt", "whole", 0], ["b316854.txt", "unit", 0], ["b316898.txt", "unit", 4], ["sum-1-2.txt", 1/2, 0], ["sum-2-3.txt", "2/3", 0], ["sum-2.txt", 2, 0]];
{
  for (F = 1, #Files,
    my(Name = Files[F][1], Target = Files[F][2], Flags = Files[F][3], Terms = terms(Name));
    check(#Terms >= 250, 1, Str(Name, " has 250 terms"));
    check(quorvelcounts(1, 120, Target, Flags), Terms[1..120], Str(Name, " 1 .. 120"));
    check(quorvelcount(250, Target, Flags), Terms[250], Str(Name, " n = 250"));
    for (N = 1, 20, check(#quorveldecompositions(N, Target, Flags, 0), Terms[N], Str(Name, " listed, n = ", N))));
}

\\ The target's three forms, and the parts.
check(quorvelcount(50, 3/4), quorvelcount(50, "3/4"), "3/4 as a fraction and a string");
check(quorvelcount(50, "6/8"), quorvelcount(50, 3/4), "6/8 reduced");
check(quorvelcount(60, 2), quorvelcount(60, "2"), "2 as an integer and a string");
check(quorveldecompositions(24), [[12, 6, 4, 2]], "the decomposition of 24");
check(quorveldecompositions(1), [[1]], "the decomposition of 1");
check(quorveldecompositions(30, 1, 1), [[15, 10, 3, 2]], "the strict decomposition of 30");
check(type(quorvelcount(1000)), "t_INT", "a count's type");

\\ The limit: the first decompositions of the whole listing.
All = quorveldecompositions(60, "whole", 0, 0);
check(#All > 1000, 1, "the whole listing of 60");
check(quorveldecompositions(60, "whole", 0, 7), All[1..7], "the first 7");
check(quorveldecompositions(60, "whole", 0, #All + 1), All, "a limit above the count");

check(raised(() -> quorvelcount(0)), "e_MISC: n must be between 1 and 2000, not 0", "n = 0");
check(raised(() -> quorvelcounts(5, 3)), "e_MISC: The range 5 .. 3 is empty: its first n is above its last", "an empty range");
check(raised(() -> quorvelcount(5, "x")), "e_MISC: the target 'x' is not a positive whole number, a fraction a/b, 'whole' or 'unit'", "a bad target text");
check(raised(() -> quorvelcount(5, 1, 8)), "e_MISC: flags must be a sum of 1 (strict), 2 (odd parts) and 4 (coprime), not 8", "bad flags");
check(raised(() -> quorveldecompositions(5, 1, 0, -1)), "e_MISC: The limit must be 0 (no limit) or more, not -1", "a negative limit");
check(errname(iferr(quorvelcount(5, 1.5), E, E)), "e_TYPE", "a real target");

if (Failures, print(Failures, " checks failed"); quit(1));
print("quorvel.gp: all checks passed");
quit(0);
