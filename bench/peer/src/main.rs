// csv_peer ID EXPORT: the records of EXPORT whose first field is ID, written
// as CSV to standard error (as msgfind writes its rows), read one record at
// a time with the csv crate on one thread. The header line is a record like
// any other, as it is to msgfind: its first field is never the id.
use std::env;
use std::error::Error;
use std::io;
use std::process::ExitCode;

fn run(id: &[u8], path: &str) -> Result<(), Box<dyn Error>> {
    let mut reader = csv::ReaderBuilder::new()
        .has_headers(false)
        .flexible(false)
        .buffer_capacity(1 << 16)
        .from_path(path)?;
    let mut writer = csv::WriterBuilder::new()
        .buffer_capacity(1 << 20)
        .from_writer(io::stderr());
    let mut record = csv::ByteRecord::new();
    while reader.read_byte_record(&mut record)? {
        if record.get(0) == Some(id) {
            writer.write_byte_record(&record)?;
        }
    }
    writer.flush()?;
    Ok(())
}

fn main() -> ExitCode {
    let args: Vec<String> = env::args().collect();
    if args.len() != 3 {
        eprintln!("usage: csv_peer ID EXPORT");
        return ExitCode::from(2);
    }
    match run(args[1].as_bytes(), &args[2]) {
        Ok(()) => ExitCode::SUCCESS,
        Err(error) => {
            eprintln!("csv_peer: {}: {}", args[2], error);
            ExitCode::from(1)
        }
    }
}
