// epubcheck on several books in one Java process (its start costs more than a small book's
// check): each book's messages as epubcheck prints them, then one line for it; the exit code
// is 1 when any book has an error or a warning.
//
//   java -cp epubcheck.jar EpubCheckAll.java BOOK.epub...
import com.adobe.epubcheck.api.EpubCheck;
import com.adobe.epubcheck.util.DefaultReportImpl;
import java.io.File;

public class EpubCheckAll {
  public static void main(String[] books) {
    int failed = 0;
    for (String book : books) {
      DefaultReportImpl report = new DefaultReportImpl(book);
      new EpubCheck(new File(book), report).doValidate();
      int errors = report.getErrorCount() + report.getFatalErrorCount();
      int warnings = report.getWarningCount();
      System.out.println(book + ": " + errors + " errors, " + warnings + " warnings");
      if (errors + warnings > 0) ++failed;
    }
    System.out.println(failed == 0 ? "every book is valid" : failed + " books are not valid");
    System.exit(failed == 0 ? 0 : 1);
  }
}
